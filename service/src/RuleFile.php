<?php
// Rule files as Kestrevo reads them (UTF-8, a yymmdd date line, then one rule per line in
// eight "|"-separated fields), the check a downloaded database must pass in Kestrevo before
// it replaces PublicData.txt, the rule report's text, and the checks a rule passes before
// it goes into the public database.
declare(strict_types=1);

namespace Kestrevo;

// Kestrevo uses at most this many bytes of a download.
const MAX_DATABASE_BYTES = 999001;

const FIELD_BAD = '窗口标题、类名、窗口大小和进程名不能包含字符“|”或换行符!';
const TITLE_EMPTY = '标题内容不能为空!';
const TITLE_START_MENU = '大哥,添加开始菜单会导致不断弹出关机窗口的,别乱来!';

/**
 * Why Kestrevo would refuse these bytes as its new PublicData.txt, by the very rules of its
 * own check: "ok", "empty", "cut" (over the size limit, or a zero byte inside), "not-utf8",
 * "bad-build-date" or "bad-rule-line".
 */
function check_database(string $bytes): string
{
    $cut = false;
    if (strlen($bytes) > MAX_DATABASE_BYTES) {
        $bytes = substr($bytes, 0, MAX_DATABASE_BYTES);
        $cut = true;
    }
    $zero = strpos($bytes, "\0");
    if ($zero !== false) {
        $bytes = substr($bytes, 0, $zero);
        $cut = true;
    }
    if ($cut) {
        return 'cut';
    }
    if (!preg_match('//u', $bytes)) {
        return 'not-utf8';
    }
    $text = preg_replace('/^(?:\xEF\xBB\xBF)+/', '', $bytes);
    if ($text === '') {
        return 'empty';
    }
    $lines = split_lines($text);
    if (parse_int32($lines[0]) === null) {
        return 'bad-build-date';
    }
    for ($i = 1, $n = count($lines); $i < $n; $i++) {
        // An empty line reads as a copy of the rule before it: a database has none.
        if ($lines[$i] === '' || parse_rule_line($lines[$i]) === null) {
            return 'bad-rule-line';
        }
    }
    return 'ok';
}

/** Lines split at CR LF, lone CR and lone LF; a break at the very end makes no extra line. */
function split_lines(string $text): array
{
    $lines = preg_split('/\r\n|\r|\n/', $text);
    if (count($lines) > 1 && end($lines) === '') {
        array_pop($lines);
    }
    return $lines;
}

/** A signed 32-bit decimal integer as Kestrevo reads one (optional sign, digits only). */
function parse_int32(string $text): ?int
{
    if (!preg_match('/^([+-]?)([0-9]+)$/', $text, $m)) {
        return null;
    }
    $digits = ltrim($m[2], '0');
    if (strlen($digits) > 10) {
        return null;
    }
    $value = (int)($digits === '' ? '0' : $digits);
    $value = $m[1] === '-' ? -$value : $value;
    return $value >= -2147483648 && $value <= 2147483647 ? $value : null;
}

/** The rule of one line (its first eight fields), or null when Kestrevo cannot read it. */
function parse_rule_line(string $line): ?array
{
    $f = explode('|', $line);
    if (count($f) < 8) {
        return null;
    }
    $x = parse_int32($f[6]);
    $y = parse_int32($f[7]);
    if ($x === null || $y === null) {
        return null;
    }
    return [
        'caption' => $f[0], 'class_name' => $f[1], 'size' => $f[2], 'proc_name' => $f[3],
        'force_terminate' => $f[4] === '1', 'mouse_clk' => $f[5] === '1', 'offset_x' => $x, 'offset_y' => $y,
    ];
}

/** A rule as one line of the file: the four texts, the flags as 0 or 1, the offsets. */
function rule_line(array $rule): string
{
    return implode('|', [
        $rule['caption'], $rule['class_name'], $rule['size'], $rule['proc_name'],
        $rule['force_terminate'] ? '1' : '0', $rule['mouse_clk'] ? '1' : '0',
        (string)(int)$rule['offset_x'], (string)(int)$rule['offset_y'],
    ]);
}

/** What makes two rules the same: their eight fields as Kestrevo reads them. */
function rule_key(array $rule): string
{
    return rule_line($rule);
}

/** The rules of a database's lines after the date (lines Kestrevo cannot read are skipped). */
function database_rules(string $bytes): array
{
    $rules = [];
    foreach (database_rule_lines($bytes) as $line) {
        $rule = parse_rule_line($line);
        if ($rule !== null) {
            $rules[] = $rule;
        }
    }
    return $rules;
}

function database_rule_lines(string $bytes): array
{
    $text = preg_replace('/^(?:\xEF\xBB\xBF)+/', '', $bytes);
    if ($text === '') {
        return [];
    }
    return array_slice(split_lines($text), 1);
}

/** The build date on a database's first line, or null. */
function database_date_of(string $bytes): ?int
{
    $text = preg_replace('/^(?:\xEF\xBB\xBF)+/', '', $bytes);
    $line = trim(split_lines($text)[0] ?? '');
    return preg_match('/^[0-9]{1,9}$/', $line) ? (int)$line : null;
}

/**
 * The fields of a rule report, made by Kestrevo's "上报该广告" as
 * "窗口标题:%s 类名:%s 宽高:%s 是否强制关闭进程:%d 进程名:%s 是否模拟鼠标点击关闭按钮:%d 鼠标X:%s Y:%s".
 * Offsets stay as typed. Null when the text is not in that form.
 */
function decode_report(string $text): ?array
{
    $pattern = '/^窗口标题:(.*?) 类名:(.*?) 宽高:(.*?) 是否强制关闭进程:(.*?) 进程名:(.*?) '
        . '是否模拟鼠标点击关闭按钮:(.*?) 鼠标X:(.*?) Y:(.*)$/su';
    if (!preg_match($pattern, $text, $m)) {
        return null;
    }
    return [
        'caption' => $m[1], 'class_name' => $m[2], 'size' => $m[3], 'force_terminate' => $m[4] === '1',
        'proc_name' => $m[5], 'mouse_clk' => $m[6] === '1', 'offset_x' => $m[7], 'offset_y' => $m[8],
    ];
}

/**
 * Why a rule cannot go into the database at all: Kestrevo's own refusals, and offsets that
 * are not 32-bit integers (Kestrevo could not read the line). Empty when it may.
 */
function rule_refusals(array $rule): array
{
    $problems = [];
    foreach (['caption', 'class_name', 'size', 'proc_name'] as $field) {
        if (strpbrk((string)$rule[$field], "|\r\n\0") !== false) {
            $problems[] = FIELD_BAD;
            break;
        }
    }
    foreach (['caption', 'class_name', 'size', 'proc_name', 'offset_x', 'offset_y'] as $field) {
        if (!preg_match('//u', (string)$rule[$field])) {
            $problems[] = '字段不是有效的 UTF-8 文本。';
            break;
        }
    }
    if ($rule['caption'] === '') {
        $problems[] = TITLE_EMPTY;
    } elseif ($rule['caption'] === '开始') {
        $problems[] = TITLE_START_MENU;
    }
    if (parse_int32((string)$rule['offset_x']) === null || parse_int32((string)$rule['offset_y']) === null) {
        $problems[] = '点击位置 X 和 Y 必须是 32 位整数。';
    }
    return $problems;
}

/**
 * Why a rule could hit more than a popup; such a rule goes in only when a maintainer confirms
 * it a second time. The rule's offsets must be integers (rule_refusals passed).
 */
function rule_flags(array $rule): array
{
    $flags = [];
    if (char_count($rule['caption']) < 4 && $rule['class_name'] === '' && $rule['size'] === '') {
        $flags[] = '标题少于 4 个字符,且没有类名和窗口大小: 可能匹配弹窗以外的窗口。';
    }
    if ($rule['force_terminate']) {
        $flags[] = '强制结束进程: 会结束所有名为“' . $rule['proc_name'] . '”的进程。';
    }
    // The click goes out only for a click rule, at (right - X, top + Y) of the window.
    if ($rule['mouse_clk'] && preg_match('/^([0-9]+)\*([0-9]+)$/', $rule['size'], $m)) {
        $w = (int)$m[1];
        $h = (int)$m[2];
        $x = (int)$rule['offset_x'];
        $y = (int)$rule['offset_y'];
        if ($x < 0 || $x >= $w || $y < 0 || $y >= $h) {
            $flags[] = "点击位置在窗口之外: 窗口大小 {$w}*{$h},要求 0 ≤ X < {$w}、0 ≤ Y < {$h}。";
        }
    }
    return $flags;
}

/** Characters (code points) of a UTF-8 text. */
function char_count(string $text): int
{
    return (int)preg_match_all('/./su', $text);
}

/**
 * A text made safe to show on a terminal or a page: C0 and C1 control characters, DEL and
 * the bidirectional controls (which reorder what follows, U+202E above all) are written out
 * as \xNN or \u{NNNN}. Bytes that are not UTF-8 are written as \xNN.
 */
function visible(string $text): string
{
    if (!preg_match('//u', $text)) {
        return preg_replace_callback('/[^\x20-\x7E]/', fn($m) => sprintf('\\x%02X', ord($m[0])), $text);
    }
    return preg_replace_callback(
        '/[\x00-\x1F\x7F]|[\x{80}-\x{9F}\x{061C}\x{200E}\x{200F}\x{202A}-\x{202E}\x{2066}-\x{2069}]/u',
        function ($m) {
            $cp = mb_ord_utf8($m[0]);
            return $cp < 0x80 ? sprintf('\\x%02X', $cp) : sprintf('\\u{%04X}', $cp);
        },
        $text
    );
}

function mb_ord_utf8(string $char): int
{
    $b = array_values(unpack('C*', $char));
    return match (count($b)) {
        1 => $b[0],
        2 => (($b[0] & 0x1F) << 6) | ($b[1] & 0x3F),
        3 => (($b[0] & 0x0F) << 12) | (($b[1] & 0x3F) << 6) | ($b[2] & 0x3F),
        default => (($b[0] & 0x07) << 18) | (($b[1] & 0x3F) << 12) | (($b[2] & 0x3F) << 6) | ($b[3] & 0x3F),
    };
}

<?php
// The service's own reading of rule files and reports, without a server: its check of a
// database before publishing must say what Kestrevo's check of a download says, file by file
// (tests/data/databases, which the client's tests read too); the report text as Kestrevo
// sends it; the checks a rule passes before it goes in; the next build date.
//   php tests/service/RuleFileTest.php
declare(strict_types=1);

require __DIR__ . '/lib.php';

use function Kestrevo\{check_database, decode_report, next_build_date, rule_flags, rule_refusals, visible, diff_lines, rule_line};

// Kestrevo's verdicts, case by case.
$read = [];
foreach (glob(ROOT . '/tests/data/databases/*', GLOB_ONLYDIR) as $dir) {
    foreach (glob("$dir/*") as $file) {
        $verdict = basename($dir);
        $got = check_database(file_get_contents($file));
        check($got === $verdict, "$verdict/" . basename($file) . " is $verdict (the service says $got)");
        $read[$verdict] = true;
    }
}
check(count($read) === 6, 'cases of all six verdicts were read: ' . implode(', ', array_keys($read)));
$big = "261216\r\n";
while (strlen($big) <= Kestrevo\MAX_DATABASE_BYTES) {
    $big .= "Ad|Cls|||0|0|0|0\r\n";
}
check(check_database($big) === 'cut', 'a database over the size limit is cut, even on a whole line');
$big = substr($big, 0, Kestrevo\MAX_DATABASE_BYTES);
$big = substr($big, 0, strrpos($big, "\r\n") + 2);
check(check_database($big) === 'ok', 'whole lines just under the limit pass');

// The report as Kestrevo's "上报该广告" sends it (RuleReportTest's texts).
$f = decode_report('窗口标题:今日推荐 类名: 宽高: 是否强制关闭进程:0 进程名: 是否模拟鼠标点击关闭按钮:0 鼠标X:12 Y:x7');
check($f === ['caption' => '今日推荐', 'class_name' => '', 'size' => '', 'force_terminate' => false, 'proc_name' => '',
    'mouse_clk' => false, 'offset_x' => '12', 'offset_y' => 'x7'], 'empty values decode empty, offsets as typed');
$f = decode_report(report_text('a b: c', 'AdWnd', '400*300', true, 'ad.exe', true, '-3', '7'));
check($f['caption'] === 'a b: c' && $f['class_name'] === 'AdWnd' && $f['size'] === '400*300' && $f['force_terminate']
    && $f['proc_name'] === 'ad.exe' && $f['mouse_clk'] && $f['offset_x'] === '-3' && $f['offset_y'] === '7',
    'every field decodes, spaces in the title included');
check(decode_report('hello') === null && decode_report('窗口标题:x 类名:') === null, 'other texts do not decode');

// Refusals: what Kestrevo's editor refuses, and offsets Kestrevo could not read.
$rule = fn(array $over) => $over + ['caption' => '今日热点推荐', 'class_name' => 'AdWnd', 'size' => '400*300', 'proc_name' => 'ad.exe',
    'force_terminate' => false, 'mouse_clk' => false, 'offset_x' => '12', 'offset_y' => '12'];
$refused = [
    ['caption' => ''], ['caption' => '开始'], ['caption' => 'a|b'], ['class_name' => "x\ny"], ['size' => "4\r"],
    ['proc_name' => "a\0.exe"], ['offset_x' => 'x7'], ['offset_y' => '2147483648'], ['offset_x' => ''],
];
foreach ($refused as $over) {
    check(rule_refusals($rule($over)) !== [], 'refused: ' . json_encode($over, JSON_UNESCAPED_UNICODE));
}
foreach ([['caption' => '开始 '], ['caption' => '开始菜单广告'], ['caption' => '*'], ['offset_x' => '-8']] as $over) {
    check(rule_refusals($rule($over)) === [], 'taken: ' . json_encode($over, JSON_UNESCAPED_UNICODE));
}
check(rule_refusals($rule(['caption' => '']))[0] === '标题内容不能为空!'
    && rule_refusals($rule(['caption' => '开始']))[0] === '大哥,添加开始菜单会导致不断弹出关机窗口的,别乱来!',
    "Kestrevo's own messages");

// Flags: rules that could hit more than a popup.
$flagged = [
    'short title, no class, no size' => [['caption' => '广告', 'class_name' => '', 'size' => ''], 1],
    'any title, no class, no size' => [['caption' => '*', 'class_name' => '', 'size' => ''], 1],
    'kill rule' => [['force_terminate' => true], 1],
    'click left of the window' => [['mouse_clk' => true, 'offset_x' => 400], 1],
    'click below the window' => [['mouse_clk' => true, 'offset_y' => 300], 1],
    'click right of the window' => [['mouse_clk' => true, 'offset_x' => -1], 1],
    'short title and kill rule' => [['caption' => 'ad', 'class_name' => '', 'size' => '', 'force_terminate' => true], 2],
    'short title with a class' => [['caption' => '广告', 'size' => ''], 0],
    'short title with a size' => [['caption' => '广告', 'class_name' => ''], 0],
    'four characters' => [['caption' => '今日广告', 'class_name' => '', 'size' => ''], 0],
    'click inside' => [['mouse_clk' => true, 'offset_x' => 399, 'offset_y' => 0], 0],
    'offsets outside but no click' => [['offset_x' => 999], 0],
    'click with no size known' => [['mouse_clk' => true, 'size' => '', 'offset_x' => 999], 0],
];
foreach ($flagged as $what => [$over, $n]) {
    $r = $rule($over);
    $r['offset_x'] = (int)$r['offset_x'];
    $r['offset_y'] = (int)$r['offset_y'];
    check(count(rule_flags($r)) === $n, "$what: $n flag(s), got " . json_encode(rule_flags($r), JSON_UNESCAPED_UNICODE));
}
check(rule_line(['caption' => 'a', 'class_name' => 'b', 'size' => '1*2', 'proc_name' => 'p.exe', 'force_terminate' => true,
    'mouse_clk' => false, 'offset_x' => -3, 'offset_y' => 4]) === 'a|b|1*2|p.exe|1|0|-3|4', 'a rule as a line');

// The next build date: today when later than the current one, else the day after the current.
$dates = [[261201, 261216, 261216, false], [261216, 261216, 261217, true], [261231, 261216, 270101, true],
    [270228, 261216, 270301, true], [280228, 261216, 280229, true], [261216, 261215, 261217, true], [0, 261216, 261216, false],
    [999999, 261216, 1000000, true]];
foreach ($dates as [$current, $today, $next, $taken]) {
    check(next_build_date($current, $today) === [$next, $taken], "current $current, today $today: next $next");
}

// Terminal and page output: control and bidirectional characters written out.
check(visible("a\u{202E}b\u{0085}c\u{009B}d\x1B[2Je\x07\u{2066}") === 'a\u{202E}b\u{0085}c\u{009B}d\x1B[2Je\x07\u{2066}',
    'C0, C1 and bidi controls are written out');
check(visible('广告 <b>') === '广告 <b>', 'ordinary text stays');
check(visible("\xFF\xFEab") === '\xFF\xFEab', 'bytes that are not UTF-8 are written out');

// What changed between versions: each line as often as it occurs.
check(diff_lines(['a', 'b', 'b', 'c'], ['b', 'c', 'd', 'c']) === [['a', 'b'], ['d', 'c']], 'line diff');

finish(false);

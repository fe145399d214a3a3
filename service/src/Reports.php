<?php
// Rule reports: stored per text with their distinct senders, limited per sender, listed for
// the maintainers, and accepted (as a rule for the next publication), rejected or undone.
declare(strict_types=1);

namespace Kestrevo;

use PDO;

/** A sender sent more reports this hour than the service takes. */
final class TooManyReports extends \RuntimeException
{
    public function __construct(public readonly int $retryAfter)
    {
        parent::__construct('too many reports from this sender');
    }
}

/** A rule that cannot go in as it is: refusals always, flags until a maintainer confirms. */
final class RuleRefused extends Refused
{
    public function __construct(public readonly array $refusals, public readonly array $flags)
    {
        parent::__construct(implode(' ', array_merge($refusals, $flags)));
    }
}

const STATUS_TEXT = ['new' => '待处理', 'accepted' => '已接受', 'rejected' => '已拒绝'];
const RULE_STATE_TEXT = ['waiting' => '等待发布', 'published' => '已发布', 'withdraw' => '等待撤下', 'removed' => '已撤下'];
const AUTOMATIC = '(自动)';

/**
 * Stores one report from one sender. The same text again counts once more and, from a new
 * sender, adds a sender; the queue ranks by senders, so repeating a report does not push it
 * up. Returns how often the text came.
 */
function store_report(PDO $db, array $config, string $ruleinfo, string $sender): int
{
    return tx($db, function (PDO $db) use ($config, $ruleinfo, $sender) {
        $limit = setting_int($config, 'reports_per_sender_hour');
        if ($limit > 0) {
            $hour = intdiv(time(), 3600);
            query($db, 'INSERT INTO sender_hours (sender, hour, reports) VALUES (?, ?, 1)
                ON CONFLICT (sender, hour) DO UPDATE SET reports = sender_hours.reports + 1', [$sender, $hour]);
            $count = (int)fetch_value($db, 'SELECT reports FROM sender_hours WHERE sender = ? AND hour = ?', [$sender, $hour]);
            if ($count > $limit) {
                throw new TooManyReports(($hour + 1) * 3600 - time());
            }
            query($db, 'DELETE FROM sender_hours WHERE sender = ? AND hour < ?', [$sender, $hour - 1]);
        }
        $hash = hash('sha256', $ruleinfo);
        $now = now_utc();
        query($db, 'INSERT INTO reports (rule_hash, ruleinfo, reports, first_reported, last_reported) VALUES (?, ?, 1, ?, ?)
            ON CONFLICT (rule_hash) DO UPDATE SET reports = reports.reports + 1, last_reported = excluded.last_reported',
            [$hash, $ruleinfo, $now, $now]);
        $new = query($db, 'INSERT INTO report_senders (rule_hash, sender, first_seen, last_seen) VALUES (?, ?, ?, ?)
            ON CONFLICT (rule_hash, sender) DO NOTHING', [$hash, $sender, $now, $now])->rowCount() === 1;
        if ($new) {
            query($db, 'UPDATE reports SET senders = senders + 1 WHERE rule_hash = ?', [$hash]);
        } else {
            query($db, 'UPDATE report_senders SET last_seen = ? WHERE rule_hash = ? AND sender = ?', [$now, $hash, $sender]);
        }
        $row = fetch_one($db, 'SELECT * FROM reports WHERE rule_hash = ?', [$hash]);
        $threshold = setting_int($config, 'auto_accept_senders');
        if ($new && $threshold > 0 && $row['status'] === 'new' && (int)$row['senders'] >= $threshold) {
            auto_accept($db, $config, $row);
        }
        return (int)$row['reports'];
    });
}

/** Accepts a report that enough senders sent, unless a check stops it; then it waits for a maintainer. */
function auto_accept(PDO $db, array $config, array $report): void
{
    $rule = decode_report((string)$report['ruleinfo']);
    try {
        if ($rule === null) {
            throw new RuleRefused(['报告文本不是 Kestrevo 的格式。'], []);
        }
        accept_in_transaction($db, $config, $report, $rule, false, AUTOMATIC);
    } catch (RuleRefused $e) {
        query($db, 'UPDATE reports SET note = ? WHERE rule_hash = ?',
            ['未自动接受: ' . $e->getMessage(), $report['rule_hash']]);
    }
}

/** Reports for the queue, most distinct senders first. Filter: status, q (text), min (senders). */
function list_reports(PDO $db, array $filter, int $limit = 50, int $offset = 0): array
{
    $where = [];
    $args = [];
    $status = $filter['status'] ?? 'new';
    if (isset(STATUS_TEXT[$status])) {
        $where[] = 'status = ?';
        $args[] = $status;
    }
    $q = trim((string)($filter['q'] ?? ''));
    if ($q !== '') {
        $where[] = "LOWER(ruleinfo) LIKE ? ESCAPE '!'";
        $args[] = '%' . strtr(strtolower($q), ['!' => '!!', '%' => '!%', '_' => '!_']) . '%';
    }
    $min = (int)($filter['min'] ?? 0);
    if ($min > 0) {
        $where[] = 'senders >= ?';
        $args[] = $min;
    }
    $sql = $where ? ' WHERE ' . implode(' AND ', $where) : '';
    $total = (int)fetch_value($db, "SELECT COUNT(*) FROM reports$sql", $args);
    $rows = fetch_all($db, "SELECT * FROM reports$sql ORDER BY senders DESC, reports DESC, last_reported DESC, rule_hash
        LIMIT $limit OFFSET $offset", $args);
    return [$rows, $total];
}

function get_report(PDO $db, string $hash): ?array
{
    return fetch_one($db, 'SELECT * FROM reports WHERE rule_hash = ?', [$hash]);
}

function get_rule(PDO $db, int $id): ?array
{
    return fetch_one($db, 'SELECT * FROM rules WHERE id = ?', [$id]);
}

/** A rule from a form or a decoded report: texts as given, flags as booleans, offsets as typed. */
function rule_input(array $in): array
{
    $text = fn($k) => is_string($in[$k] ?? null) ? $in[$k] : '';
    $flag = fn($k) => ($in[$k] ?? false) === true || ($in[$k] ?? '') === '1';
    return [
        'caption' => $text('caption'), 'class_name' => $text('class_name'), 'size' => $text('size'),
        'proc_name' => $text('proc_name'), 'force_terminate' => $flag('force_terminate'),
        'mouse_clk' => $flag('mouse_clk'), 'offset_x' => $text('offset_x'), 'offset_y' => $text('offset_y'),
    ];
}

/**
 * The eight-field keys of the rules the next publication holds now: the served database
 * less rules being withdrawn, plus the waiting rules.
 */
function existing_rule_keys(PDO $db, array $config): array
{
    $keys = [];
    foreach (database_rules(current_database($db, $config)['bytes']) as $rule) {
        $keys[rule_key($rule)] = true;
    }
    foreach (fetch_all($db, "SELECT * FROM rules WHERE state IN ('waiting', 'withdraw') ORDER BY id") as $row) {
        $key = rule_key(rule_from_row($row));
        if ($row['state'] === 'waiting') {
            $keys[$key] = true;
        } else {
            unset($keys[$key]);
        }
    }
    return $keys;
}

/** Accepts a report as it is or edited. Throws RuleRefused (refusals, or flags not confirmed). */
function accept_report(PDO $db, array $config, string $hash, array $input, bool $confirmed, string $by): array
{
    return tx($db, function (PDO $db) use ($config, $hash, $input, $confirmed, $by) {
        $report = get_report($db, $hash);
        if ($report === null) {
            throw new Refused('没有这个报告。');
        }
        if ($report['status'] !== 'new') {
            throw new Refused('这个报告已经处理过(' . STATUS_TEXT[$report['status']] . '),请先撤销。');
        }
        return accept_in_transaction($db, $config, $report, rule_input($input), $confirmed, $by);
    });
}

function accept_in_transaction(PDO $db, array $config, array $report, array $rule, bool $confirmed, string $by): array
{
    $refusals = rule_refusals($rule);
    if ($refusals) {
        throw new RuleRefused($refusals, []);
    }
    $rule['offset_x'] = parse_int32((string)$rule['offset_x']);
    $rule['offset_y'] = parse_int32((string)$rule['offset_y']);
    $flags = rule_flags($rule);
    if ($flags && !$confirmed) {
        throw new RuleRefused([], $flags);
    }
    $key = rule_key($rule);
    $restored = false;
    $ruleId = null;
    // The same rule on its way out of the database stays in it instead.
    foreach (fetch_all($db, "SELECT * FROM rules WHERE state = 'withdraw' ORDER BY id") as $row) {
        if (rule_key(rule_from_row($row)) === $key) {
            query($db, "UPDATE rules SET state = 'published', rule_hash = ? WHERE id = ?", [$report['rule_hash'], $row['id']]);
            $ruleId = (int)$row['id'];
            $restored = true;
            break;
        }
    }
    if ($ruleId === null) {
        if (isset(existing_rule_keys($db, $config)[$key])) {
            throw new RuleRefused(['与现有规则重复(八个字段完全相同),不会再加入。'], []);
        }
        $ruleId = (int)fetch_value($db, "INSERT INTO rules (caption, class_name, size, proc_name, force_terminate,
            mouse_clk, offset_x, offset_y, rule_hash, state, accepted_by, accepted_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'waiting', ?, ?) RETURNING id", [
            $rule['caption'], $rule['class_name'], $rule['size'], $rule['proc_name'], (int)$rule['force_terminate'],
            (int)$rule['mouse_clk'], $rule['offset_x'], $rule['offset_y'], $report['rule_hash'], $by, now_utc(),
        ]);
    }
    query($db, "UPDATE reports SET status = 'accepted', rule_id = ?, reason = '', note = '', decided_by = ?, decided_at = ?
        WHERE rule_hash = ?", [$ruleId, $by, now_utc(), $report['rule_hash']]);
    return ['rule_id' => $ruleId, 'restored' => $restored, 'flags' => $flags];
}

/** Rejects a report with a reason; the same text sent again stays rejected. */
function reject_report(PDO $db, string $hash, string $reason, string $by): void
{
    $reason = trim($reason);
    if ($reason === '' || !preg_match('//u', $reason)) {
        throw new Refused('请写明拒绝的原因。');
    }
    tx($db, function (PDO $db) use ($hash, $reason, $by) {
        $report = get_report($db, $hash);
        if ($report === null) {
            throw new Refused('没有这个报告。');
        }
        if ($report['status'] !== 'new') {
            throw new Refused('这个报告已经处理过(' . STATUS_TEXT[$report['status']] . '),请先撤销。');
        }
        query($db, "UPDATE reports SET status = 'rejected', reason = ?, note = '', decided_by = ?, decided_at = ?
            WHERE rule_hash = ?", [mb_cut($reason, 500), $by, now_utc(), $hash]);
    });
}

/**
 * Undoes an acceptance or a rejection: the report waits again. A rule still waiting is
 * dropped; one already published is taken out at the next publication.
 */
function undo_report(PDO $db, string $hash, string $by): string
{
    return tx($db, function (PDO $db) use ($hash) {
        $report = get_report($db, $hash);
        if ($report === null) {
            throw new Refused('没有这个报告。');
        }
        $what = '已撤销拒绝,报告回到待处理。';
        if ($report['status'] === 'accepted') {
            $what = '已撤销接受,报告回到待处理。';
            $rule = $report['rule_id'] === null ? null : get_rule($db, (int)$report['rule_id']);
            if ($rule !== null && $rule['state'] === 'waiting') {
                query($db, 'DELETE FROM rules WHERE id = ?', [$rule['id']]);
            } elseif ($rule !== null && $rule['state'] === 'published') {
                query($db, "UPDATE rules SET state = 'withdraw' WHERE id = ?", [$rule['id']]);
                $what = '已撤销接受: 这条规则将在下次发布时从数据库中撤下。';
            }
        } elseif ($report['status'] !== 'rejected') {
            throw new Refused('这个报告没有可以撤销的决定。');
        }
        query($db, "UPDATE reports SET status = 'new', rule_id = NULL, reason = '', note = '', decided_by = '', decided_at = ''
            WHERE rule_hash = ?", [$hash]);
        return $what;
    });
}

/** At most $chars characters of a UTF-8 text. */
function mb_cut(string $text, int $chars): string
{
    preg_match('/^.{0,' . $chars . '}/su', $text, $m);
    return $m[0] ?? '';
}

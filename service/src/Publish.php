<?php
// The public database: which one is served, how a new one is built from the accepted rules,
// checked by Kestrevo's own rules, kept as a version in the database with who published it
// and when, and written to the database file by a temporary file and a rename.
declare(strict_types=1);

namespace Kestrevo;

use PDO;

/** A maintainer's action that cannot be done; the message says why, for the page. */
class Refused extends \RuntimeException {}

/** An automatic publication that is not due after all (another front end was quicker). */
final class NotDue extends Refused {}

/** Today as yymmdd in the configured time zone, as Kestrevo writes build dates. */
function today_stamp(array $config, ?int $now = null): int
{
    $date = (new \DateTimeImmutable('@' . ($now ?? time())))->setTimezone(new \DateTimeZone($config['timezone']));
    return (int)$date->format('ymd');
}

/**
 * The build date of the next publication: today when today is later than the current date,
 * otherwise the day after the current date (today is then "taken"). Dates only ever grow, so
 * every client sees a new publication as newer than what it has.
 */
function next_build_date(int $current, int $today): array
{
    if ($today > $current) {
        return [$today, false];
    }
    $text = sprintf('%06d', $current);
    $date = \DateTimeImmutable::createFromFormat('!ymd', $text, new \DateTimeZone('UTC'));
    if ($date !== false && $date->format('ymd') === $text) {
        return [(int)$date->modify('+1 day')->format('ymd'), true];
    }
    return [$current + 1, true];
}

function format_date(int $stamp): string
{
    return sprintf('%06d', $stamp);
}

/** The database file's bytes, read once; null when there is none. */
function read_database_file(array $config): ?string
{
    if ($config['database_file'] === '' || !is_file($config['database_file'])) {
        return null;
    }
    $bytes = @file_get_contents($config['database_file']);
    if ($bytes === false) {
        throw new \RuntimeException('the public database file cannot be read: ' . (error_get_last()['message'] ?? ''));
    }
    return $bytes;
}

function latest_version(PDO $db, bool $withContent = true): ?array
{
    $columns = 'id, build_date, rule_count, published_by, published_at, note' . ($withContent ? ', content' : '');
    return fetch_one($db, "SELECT $columns FROM versions ORDER BY id DESC LIMIT 1");
}

/**
 * The database clients get: the latest published version, or before the first publication
 * the database file as it is. Returns date, bytes and the version row (null for the file).
 */
function current_database(PDO $db, array $config): array
{
    $version = latest_version($db);
    if ($version !== null) {
        return ['date' => (int)$version['build_date'], 'bytes' => (string)$version['content'], 'version' => $version];
    }
    $bytes = read_database_file($config);
    if ($bytes === null) {
        return ['date' => 0, 'bytes' => '', 'version' => null];
    }
    $date = database_date_of($bytes);
    if ($date === null) {
        throw new \RuntimeException('the public database file has no build date on its first line');
    }
    return ['date' => $date, 'bytes' => $bytes, 'version' => null];
}

/** Waiting and withdrawn rules, oldest first. */
function pending_rules(PDO $db): array
{
    return fetch_all($db, "SELECT * FROM rules WHERE state IN ('waiting', 'withdraw') ORDER BY id");
}

function rule_from_row(array $row): array
{
    return [
        'caption' => (string)$row['caption'], 'class_name' => (string)$row['class_name'], 'size' => (string)$row['size'],
        'proc_name' => (string)$row['proc_name'], 'force_terminate' => (bool)$row['force_terminate'],
        'mouse_clk' => (bool)$row['mouse_clk'], 'offset_x' => (int)$row['offset_x'], 'offset_y' => (int)$row['offset_y'],
    ];
}

/** The rule lines of the next publication: the current lines less withdrawn rules, plus the waiting ones. */
function next_rule_lines(string $currentBytes, array $pending): array
{
    $lines = database_rule_lines($currentBytes);
    foreach ($pending as $row) {
        if ($row['state'] !== 'withdraw') {
            continue;
        }
        $key = rule_key(rule_from_row($row));
        foreach ($lines as $i => $line) {
            $rule = parse_rule_line($line);
            if ($rule !== null && rule_key($rule) === $key) {
                unset($lines[$i]);
                break;
            }
        }
    }
    $lines = array_values($lines);
    foreach ($pending as $row) {
        if ($row['state'] === 'waiting') {
            $lines[] = rule_line(rule_from_row($row));
        }
    }
    return $lines;
}

function database_bytes(int $date, array $lines): string
{
    return (string)$date . "\r\n" . implode('', array_map(fn($l) => $l . "\r\n", $lines));
}

/**
 * Publishes the waiting rules (and takes out withdrawn ones), or with $rollbackTo republishes
 * the rules of that version, under the next build date. Returns what was done; throws Refused
 * when there is nothing to publish or Kestrevo would refuse the file.
 */
function publish(PDO $db, array $config, string $by, ?int $rollbackTo = null, bool $automatic = false): array
{
    $result = tx($db, function (PDO $db) use ($config, $by, $rollbackTo, $automatic) {
        if (driver($db) === 'pgsql') {
            // One publication at a time across all front ends; readers go on.
            $db->exec('LOCK TABLE versions IN SHARE ROW EXCLUSIVE MODE');
        }
        $current = current_database($db, $config);
        if ($current['version'] === null && $current['bytes'] !== '') {
            // The first publication keeps the file it replaces as the first version.
            $verdict = check_database($current['bytes']);
            if ($verdict !== 'ok') {
                throw new Refused("现有的数据库文件未通过 Kestrevo 的检查($verdict),请先修正它。");
            }
            $current['version'] = insert_version($db, $current['date'], $current['bytes'], '(导入)', '导入已有的数据库文件');
        }
        $pending = pending_rules($db);
        if ($rollbackTo !== null) {
            $target = fetch_one($db, 'SELECT id, build_date, content FROM versions WHERE id = ?', [$rollbackTo]);
            if ($target === null) {
                throw new Refused('没有这个版本。');
            }
            if ($current['version'] !== null && (int)$target['id'] === (int)$current['version']['id']) {
                throw new Refused('这个版本就是当前版本。');
            }
            $lines = database_rule_lines((string)$target['content']);
            $note = sprintf('回滚到 %s(版本 #%d)', format_date((int)$target['build_date']), (int)$target['id']);
        } else {
            if (!$pending) {
                throw $automatic ? new NotDue('nothing waits') : new Refused('没有等待发布的规则。');
            }
            $lines = next_rule_lines($current['bytes'], $pending);
            $added = count(array_filter($pending, fn($r) => $r['state'] === 'waiting'));
            $note = sprintf('新增 %d 条,撤下 %d 条', $added, count($pending) - $added);
        }
        $today = today_stamp($config);
        [$date, $taken] = next_build_date($current['date'], $today);
        if ($automatic && $taken) {
            throw new NotDue('today\'s date is taken');
        }
        $bytes = database_bytes($date, $lines);
        $verdict = check_database($bytes);
        if ($verdict !== 'ok') {
            throw new Refused("新的数据库未通过 Kestrevo 的检查($verdict),没有发布。");
        }
        $version = insert_version($db, $date, $bytes, $by, $note);
        if ($rollbackTo === null) {
            query($db, "UPDATE rules SET state = 'published', version_id = ? WHERE state = 'waiting'", [$version['id']]);
            query($db, "UPDATE rules SET state = 'removed', version_id = ? WHERE state = 'withdraw'", [$version['id']]);
        }
        reconcile_rule_states($db, $bytes);
        return [
            'version' => $version, 'date' => $date, 'today' => $today, 'today_taken' => $taken,
            'rules' => count($lines), 'note' => $note, 'bytes' => $bytes,
        ];
    });
    try {
        write_database_file($config, $result['bytes']);
    } catch (\Throwable $e) {
        // The database holds the publication and serves it; the file catches up at the next check.
        error_log('kestrevo service: the published database could not be written to the file: ' . $e->getMessage());
    }
    return $result;
}

function insert_version(PDO $db, int $date, string $bytes, string $by, string $note): array
{
    $count = count(database_rule_lines($bytes));
    $id = (int)fetch_value($db, 'INSERT INTO versions (build_date, content, rule_count, published_by, published_at, note)
        VALUES (?, ?, ?, ?, ?, ?) RETURNING id', [$date, $bytes, $count, $by, now_utc(), $note]);
    return ['id' => $id, 'build_date' => $date, 'rule_count' => $count, 'published_by' => $by, 'content' => $bytes];
}

/** Accepted rules are "published" while the served database holds them, "removed" otherwise. */
function reconcile_rule_states(PDO $db, string $bytes): void
{
    $keys = [];
    foreach (database_rules($bytes) as $rule) {
        $keys[rule_key($rule)] = true;
    }
    foreach (fetch_all($db, "SELECT * FROM rules WHERE state IN ('published', 'removed')") as $row) {
        $state = isset($keys[rule_key(rule_from_row($row))]) ? 'published' : 'removed';
        if ($state !== $row['state']) {
            query($db, 'UPDATE rules SET state = ? WHERE id = ?', [$state, $row['id']]);
        }
    }
}

/**
 * Replaces the database file in one step: a download that is under way keeps reading the
 * file it opened, and the next one gets the new file whole. Never written in place.
 */
function write_database_file(array $config, string $bytes): void
{
    $file = $config['database_file'];
    if ($file === '') {
        return;
    }
    $tmp = dirname($file) . '/.' . basename($file) . '.' . bin2hex(random_bytes(6)) . '.tmp';
    $handle = @fopen($tmp, 'xb');
    if ($handle === false) {
        throw new \RuntimeException("cannot create $tmp: " . (error_get_last()['message'] ?? ''));
    }
    $ok = fwrite($handle, $bytes) === strlen($bytes) && fflush($handle) && fsync($handle);
    $ok = fclose($handle) && $ok;
    if (!$ok || !@chmod($tmp, 0644) || !@rename($tmp, $file)) {
        $why = error_get_last()['message'] ?? 'write failed';
        @unlink($tmp);
        throw new \RuntimeException("cannot replace $file: $why");
    }
}

/**
 * Brings this front end's database file up to the published version, so that a web server
 * or a CDN serving the file statically serves what the database says.
 */
function sync_database_file(array $config, array $current): void
{
    if ($current['version'] === null || $config['database_file'] === '') {
        return;
    }
    $handle = @fopen($config['database_file'], 'rb');
    $head = $handle === false ? '' : (string)fread($handle, 64);
    if ($handle !== false) {
        fclose($handle);
    }
    if (database_date_of($head) === $current['date']) {
        return;
    }
    try {
        write_database_file($config, $current['bytes']);
    } catch (\Throwable $e) {
        error_log('kestrevo service: ' . $e->getMessage());
    }
}

/** Lines only in $old and lines only in $new (each line counted as often as it occurs). */
function diff_lines(array $old, array $new): array
{
    $left = array_count_values($old);
    $right = array_count_values($new);
    $removed = [];
    $added = [];
    $seen = [];
    foreach ($old as $line) {
        $seen[$line] = ($seen[$line] ?? 0) + 1;
        if ($seen[$line] > ($right[$line] ?? 0)) {
            $removed[] = $line;
        }
    }
    $seen = [];
    foreach ($new as $line) {
        $seen[$line] = ($seen[$line] ?? 0) + 1;
        if ($seen[$line] > ($left[$line] ?? 0)) {
            $added[] = $line;
        }
    }
    return [$removed, $added];
}

/**
 * True when the automatic publication is due: switched on, rules wait, the last publication
 * is at least the set number of hours old, and today's date is free (an automatic
 * publication never takes a date ahead of the calendar).
 */
function auto_publish_due(PDO $db, array $config): bool
{
    $hours = setting_int($config, 'auto_publish_hours');
    if ($hours === 0 || (int)fetch_value($db, "SELECT COUNT(*) FROM rules WHERE state IN ('waiting', 'withdraw')") === 0) {
        return false;
    }
    $last = latest_version($db, false);
    if ($last !== null) {
        $at = \DateTimeImmutable::createFromFormat('Y-m-d H:i:s', (string)$last['published_at'], new \DateTimeZone('UTC'));
        if ($at !== false && $at->getTimestamp() + $hours * 3600 > time()) {
            return false;
        }
    }
    return today_stamp($config) > current_database($db, $config)['date'];
}

function maybe_auto_publish(PDO $db, array $config): ?array
{
    if (!auto_publish_due($db, $config)) {
        return null;
    }
    try {
        return publish($db, $config, '(自动)', null, true);
    } catch (NotDue $e) {
        return null;
    } catch (\Throwable $e) {
        // The request that came by goes on; the next one tries again.
        error_log('kestrevo service: automatic publication failed: ' . $e->getMessage());
        return null;
    }
}

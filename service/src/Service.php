<?php
// The Kestrevo update service: answers the program's three requests (act=chknew, chklib,
// uploadrule) in its answer grammar, "key=value;" items with no escaping, serves the public
// rule database (act=getlib) and keeps the rule reports in a PDO database.
declare(strict_types=1);

namespace Kestrevo;

use PDO;
use PDOException;

final class BadRequest extends \Exception {}

/** The settings, with relative paths resolved against the settings file's folder. */
function load_config(): array
{
    $path = getenv('KESTREVO_SERVICE_CONFIG') ?: dirname(__DIR__) . '/config/service.ini';
    $ini = @parse_ini_file($path, false, INI_SCANNER_RAW);
    if ($ini === false) {
        throw new \RuntimeException("cannot read the settings file $path");
    }
    $config = $ini + [
        'soft_builddate' => '0', 'soft_version' => '', 'downpage' => '', 'whatsnew' => '',
        'database_file' => '', 'database_url' => '', 'dsn' => 'sqlite:../var/reports.sqlite',
        'db_user' => '', 'db_password' => '', 'ruleinfo_max' => '4096',
    ];
    $dir = dirname($path);
    $config['database_file'] = resolve_path($dir, (string)$config['database_file']);
    if (str_starts_with($config['dsn'], 'sqlite:')) {
        $file = substr($config['dsn'], 7);
        if ($file !== ':memory:') {
            $config['dsn'] = 'sqlite:' . resolve_path($dir, $file);
        }
    }
    return $config;
}

function resolve_path(string $dir, string $path): string
{
    if ($path === '' || $path[0] === '/' || preg_match('~^[A-Za-z]:[\\\\/]~', $path)) {
        return $path;
    }
    return $dir . '/' . $path;
}

/** A value as the answer grammar can carry it: it cannot hold the item separator. */
function answer_value(string $value): string
{
    return str_replace(';', ',', $value);
}

/** A yymmdd build date from the query: decimal digits only. */
function build_date(array $query): int
{
    $value = $query['builddate'] ?? null;
    if (!is_string($value) || !preg_match('/^[0-9]{1,9}$/', $value)) {
        throw new BadRequest('builddate must be a decimal number');
    }
    return (int)$value;
}

/** The build date on the database file's first line. */
function database_date(string $file): int
{
    $handle = @fopen($file, 'rb');
    if ($handle === false) {
        throw new \RuntimeException('the public database file cannot be read');
    }
    $line = fgets($handle, 256);
    fclose($handle);
    $line = trim(preg_replace('/^(\xEF\xBB\xBF)+/', '', (string)$line));
    if (!preg_match('/^[0-9]{1,9}$/', $line)) {
        throw new \RuntimeException('the public database file has no build date on its first line');
    }
    return (int)$line;
}

/** This script's own address as the request reached it. */
function own_url(array $server): string
{
    $https = !empty($server['HTTPS']) && $server['HTTPS'] !== 'off';
    $host = (string)($server['HTTP_HOST'] ?? 'localhost');
    if (!preg_match('/^[A-Za-z0-9.\-:\[\]]+$/', $host)) {
        $host = 'localhost';
    }
    $path = strtok((string)($server['REQUEST_URI'] ?? '/checknew.php'), '?');
    return ($https ? 'https' : 'http') . '://' . $host . $path;
}

function open_reports(array $config): PDO
{
    if (str_starts_with($config['dsn'], 'sqlite:')) {
        $dir = dirname(substr($config['dsn'], 7));
        if (!is_dir($dir)) {
            @mkdir($dir, 0770, true);
        }
    }
    $db = new PDO($config['dsn'], $config['db_user'] ?: null, $config['db_password'] ?: null, [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_EMULATE_PREPARES => false,
    ]);
    // Portable across SQLite, MySQL and PostgreSQL: the report's hash is the key, so a text of
    // any length can be counted without an index over the text itself.
    $db->exec('CREATE TABLE IF NOT EXISTS reports (
        rule_hash CHAR(64) NOT NULL PRIMARY KEY,
        ruleinfo TEXT NOT NULL,
        reports INTEGER NOT NULL,
        first_reported VARCHAR(32) NOT NULL,
        last_reported VARCHAR(32) NOT NULL)');
    return $db;
}

/** Stores one report; an identical report counts once more. Returns how often it came. */
function store_report(PDO $db, string $ruleinfo): int
{
    $hash = hash('sha256', $ruleinfo);
    $now = gmdate('Y-m-d H:i:s');
    $update = $db->prepare('UPDATE reports SET reports = reports + 1, last_reported = ? WHERE rule_hash = ?');
    $count = $db->prepare('SELECT reports FROM reports WHERE rule_hash = ?');
    for ($attempt = 0; $attempt < 2; $attempt++) {
        $update->execute([$now, $hash]);
        if ($update->rowCount() === 0) {
            try {
                $db->prepare('INSERT INTO reports (rule_hash, ruleinfo, reports, first_reported, last_reported)
                              VALUES (?, ?, 1, ?, ?)')->execute([$hash, $ruleinfo, $now, $now]);
                return 1;
            } catch (PDOException $e) {
                // Another request inserted the same report just now: count on it instead.
                continue;
            }
        }
        $count->execute([$hash]);
        return (int)$count->fetchColumn();
    }
    throw new \RuntimeException('the report could not be stored');
}

/** Reports, most reported first. */
function list_reports(PDO $db): array
{
    return $db->query('SELECT reports, first_reported, last_reported, ruleinfo FROM reports
                       ORDER BY reports DESC, last_reported DESC')->fetchAll(PDO::FETCH_ASSOC);
}

/** Sends a plain-text answer and ends the request. */
function send(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    echo $text;
}

function handle_request(array $query, array $server): void
{
    try {
        $config = load_config();
        $act = $query['act'] ?? null;
        switch (is_string($act) ? $act : null) {
            case 'chknew':
                $date = build_date($query);
                if ($date < (int)$config['soft_builddate']) {
                    send(200, 'shouldupdate=1;version=' . answer_value($config['soft_version'])
                        . ';downpage=' . answer_value($config['downpage'])
                        . ';whatsnew=' . answer_value($config['whatsnew']) . ';');
                } else {
                    send(200, 'shouldupdate=0;');
                }
                return;
            case 'chklib':
                $date = build_date($query);
                if ($date < database_date($config['database_file'])) {
                    $url = $config['database_url'] !== '' ? $config['database_url'] : own_url($server) . '?act=getlib';
                    send(200, 'shouldupdate=1;addatabase=' . answer_value($url) . ';');
                } else {
                    send(200, 'shouldupdate=0;');
                }
                return;
            case 'getlib':
                database_date($config['database_file']);
                http_response_code(200);
                header('Content-Type: text/plain; charset=utf-8');
                header('X-Content-Type-Options: nosniff');
                header('Content-Length: ' . filesize($config['database_file']));
                readfile($config['database_file']);
                return;
            case 'uploadrule':
                $info = $query['ruleinfo'] ?? null;
                $max = max(1, (int)$config['ruleinfo_max']);
                if (!is_string($info) || trim($info) === '') {
                    throw new BadRequest('ruleinfo is missing');
                }
                if (strlen($info) > $max) {
                    throw new BadRequest("ruleinfo is longer than $max bytes");
                }
                if (!preg_match('//u', $info)) {
                    throw new BadRequest('ruleinfo is not UTF-8 text');
                }
                $times = store_report(open_reports($config), $info);
                send(200, "已收到, 谢谢! 这个窗口已被举报 $times 次。");
                return;
            default:
                throw new BadRequest('unknown act; this service answers act=chknew, chklib, getlib and uploadrule');
        }
    } catch (BadRequest $e) {
        send(400, 'error=' . answer_value($e->getMessage()) . ';');
    } catch (\Throwable $e) {
        error_log('kestrevo service: ' . $e->getMessage());
        send(500, 'error=the service cannot answer now;');
    }
}

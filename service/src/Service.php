<?php
// The Kestrevo update service: answers the program's three requests (act=chknew, chklib,
// uploadrule) in its answer grammar, "key=value;" items with no escaping, serves the public
// rule database (act=getlib) and keeps the rule reports for the maintainers' console.
declare(strict_types=1);

namespace Kestrevo;

require_once __DIR__ . '/Config.php';
require_once __DIR__ . '/Db.php';
require_once __DIR__ . '/RuleFile.php';
require_once __DIR__ . '/Publish.php';
require_once __DIR__ . '/Reports.php';
require_once __DIR__ . '/Accounts.php';

final class BadRequest extends \Exception {}

/** A value as the answer grammar can carry it: it cannot hold the item separator. */
function answer_value(string $value): string
{
    return str_replace(';', ',', $value);
}

/** A yymmdd build date from the query: decimal digits only. */
function build_date(array $query, string $key = 'builddate'): int
{
    $value = $query[$key] ?? null;
    if (!is_string($value) || !preg_match('/^[0-9]{1,9}$/', $value)) {
        throw new BadRequest("$key must be a decimal number");
    }
    return (int)$value;
}

/** The address Kestrevo downloads the current database from. */
function database_address(array $config, array $server, array $current): string
{
    if ($config['database_url'] !== '') {
        return str_replace('{date}', format_date($current['date']), $config['database_url']);
    }
    $url = public_base($config, $server) . '/checknew.php?act=getlib';
    // A published version keeps its address for good: what it names never changes.
    return $current['version'] === null ? $url : $url . '&v=' . $current['date'];
}

/** A thrown error as the log should tell it: the database's own words included. */
function describe(\Throwable $e): string
{
    $text = get_class($e) . ': ' . $e->getMessage();
    for ($cause = $e->getPrevious(); $cause !== null; $cause = $cause->getPrevious()) {
        $text .= ' (caused by ' . get_class($cause) . ': ' . $cause->getMessage() . ')';
    }
    return $text;
}

/** Sends a plain-text answer (headers only for HEAD) and ends the request. */
function send(int $status, string $text, bool $head = false, array $headers = []): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    header('X-Content-Type-Options: nosniff');
    header('Cache-Control: no-store');
    foreach ($headers as $header) {
        header($header);
    }
    header('Content-Length: ' . strlen($text));
    if (!$head) {
        echo $text;
    }
}

function handle_request(array $query, array $server): void
{
    $method = (string)($server['REQUEST_METHOD'] ?? 'GET');
    // The program asks with GET only; nothing else may change what the service keeps.
    if ($method !== 'GET' && $method !== 'HEAD') {
        send(405, 'error=only GET and HEAD are answered;', false, ['Allow: GET, HEAD']);
        return;
    }
    $head = $method === 'HEAD';
    $act = $query['act'] ?? null;
    $act = is_string($act) ? $act : null;
    try {
        $config = load_config();
        switch ($act) {
            case 'chknew':
                $date = build_date($query);
                if ($date < (int)$config['soft_builddate']) {
                    send(200, 'shouldupdate=1;version=' . answer_value($config['soft_version'])
                        . ';downpage=' . answer_value($config['downpage'])
                        . ';whatsnew=' . answer_value($config['whatsnew']) . ';', $head);
                } else {
                    send(200, 'shouldupdate=0;', $head);
                }
                return;
            case 'chklib':
                $date = build_date($query);
                $db = open_db($config);
                if (!$head) {
                    maybe_auto_publish($db, $config);
                }
                $current = current_database($db, $config);
                if ($current['date'] === 0) {
                    throw new \RuntimeException('there is no public database yet');
                }
                if (!$head) {
                    sync_database_file($config, $current);
                }
                if ($date < $current['date']) {
                    send(200, 'shouldupdate=1;addatabase=' . answer_value(database_address($config, $server, $current)) . ';', $head);
                } else {
                    send(200, 'shouldupdate=0;', $head);
                }
                return;
            case 'getlib':
                serve_database($config, $query, $head);
                return;
            case 'uploadrule':
                $info = $query['ruleinfo'] ?? null;
                $max = max(1, setting_int($config, 'ruleinfo_max'));
                if (!is_string($info) || trim($info) === '') {
                    throw new BadRequest('ruleinfo is missing');
                }
                if (strlen($info) > $max) {
                    throw new BadRequest("ruleinfo is longer than $max bytes");
                }
                if (!preg_match('//u', $info)) {
                    throw new BadRequest('ruleinfo is not UTF-8 text');
                }
                $sender = sender_id($config, client_address($config, $server));
                if ($head) {
                    send(200, '已收到, 谢谢!', true);
                    return;
                }
                $times = store_report(open_db($config), $config, $info, $sender);
                send(200, "已收到, 谢谢! 这个窗口已被举报 $times 次。");
                return;
            default:
                throw new BadRequest('unknown act; this service answers act=chknew, chklib, getlib and uploadrule');
        }
    } catch (BadRequest $e) {
        send(400, 'error=' . answer_value($e->getMessage()) . ';', $head);
    } catch (TooManyReports $e) {
        send(429, 'error=too many reports from this address, try again later;', $head, ['Retry-After: ' . max(1, $e->retryAfter)]);
    } catch (\Throwable $e) {
        error_log("kestrevo service: act=$act: " . describe($e));
        if (db_busy($e)) {
            send(503, 'error=the service is busy, try again later;', $head, ['Retry-After: 5']);
        } else {
            send(500, 'error=the service cannot answer now;', $head);
        }
    }
}

/**
 * The database file for Kestrevo. The bytes are read once and their own length is sent, so a
 * publication during the download cannot mix one version's length with another's body.
 * With v=DATE, that published version, which never changes (clients and caches may keep it).
 */
function serve_database(array $config, array $query, bool $head): void
{
    $db = open_db($config);
    if (isset($query['v'])) {
        $date = build_date($query, 'v');
        $bytes = fetch_value($db, 'SELECT content FROM versions WHERE build_date = ?', [$date]);
        if ($bytes === null) {
            $current = current_database($db, $config);
            if ($current['version'] !== null || $current['date'] !== $date) {
                send(404, 'error=no such database version;', $head);
                return;
            }
            $bytes = $current['bytes'];
        }
        $cache = 'Cache-Control: public, max-age=31536000, immutable';
    } else {
        $current = current_database($db, $config);
        if ($current['date'] === 0) {
            throw new \RuntimeException('there is no public database yet');
        }
        $bytes = $current['bytes'];
        $cache = 'Cache-Control: no-cache';
    }
    $bytes = (string)$bytes;
    http_response_code(200);
    header('Content-Type: text/plain; charset=utf-8');
    header('X-Content-Type-Options: nosniff');
    header($cache);
    header('Content-Length: ' . strlen($bytes));
    if (!$head) {
        echo $bytes;
    }
}

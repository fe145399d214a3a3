<?php
// The reference update service through real HTTP requests: PHP's built-in server on a free
// loopback port, a settings file and database of this test's own. Prints each failed check
// and "N passed, N failed"; exits 1 when a check failed.
//   php tests/service/ServiceTest.php
declare(strict_types=1);

$root = dirname(__DIR__, 2);
$dir = sys_get_temp_dir() . '/kv_service_test_' . getmypid() . '_' . bin2hex(random_bytes(4));
mkdir($dir);
$passed = 0;
$failed = 0;

function check(bool $ok, string $what): void
{
    global $passed, $failed;
    if ($ok) {
        $passed++;
    } else {
        $failed++;
        echo "FAILED: $what\n";
    }
}

function write_config(string $dir, array $over = []): void
{
    $c = $over + [
        'soft_builddate' => '160706', 'soft_version' => '"3.01"', 'downpage' => '"http://kestrevo.test/dl"',
        'whatsnew' => '"new"', 'database_file' => '"PublicData.txt"', 'database_url' => '""',
        'dsn' => '"sqlite:reports.sqlite"', 'ruleinfo_max' => '64',
    ];
    $ini = '';
    foreach ($c as $k => $v) {
        $ini .= "$k = $v\n";
    }
    file_put_contents("$dir/service.ini", $ini);
}

/** [status, body] of a GET. */
function get(string $url): array
{
    $context = stream_context_create(['http' => ['timeout' => 5, 'ignore_errors' => true]]);
    $body = @file_get_contents($url, false, $context);
    $status = 0;
    foreach ($http_response_header ?? [] as $h) {
        if (preg_match('~^HTTP/\S+ (\d{3})~', $h, $m)) {
            $status = (int)$m[1];
        }
    }
    return [$status, $body === false ? '' : $body, $http_response_header ?? []];
}

function start_server(string $root, string $dir): array
{
    for ($attempt = 0; $attempt < 5; $attempt++) {
        // The system picks a free port; if another program takes it before PHP binds it,
        // PHP exits at once and the next attempt picks another.
        $probe = stream_socket_server('tcp://127.0.0.1:0');
        $port = (int)substr(strrchr(stream_socket_get_name($probe, false), ':'), 1);
        fclose($probe);
        $env = getenv() + ['KESTREVO_SERVICE_CONFIG' => "$dir/service.ini"];
        $env['KESTREVO_SERVICE_CONFIG'] = "$dir/service.ini";
        $proc = proc_open([PHP_BINARY, '-S', "127.0.0.1:$port", '-t', "$root/service/public"],
            [0 => ['file', '/dev/null', 'r'], 1 => ['file', "$dir/php.log", 'a'], 2 => ['file', "$dir/php.log", 'a']],
            $pipes, null, $env);
        $base = "http://127.0.0.1:$port";
        for ($i = 0; $i < 100; $i++) {
            if (!proc_get_status($proc)['running']) {
                break;
            }
            [$status] = get("$base/index.php");
            if ($status === 200) {
                return [$proc, $base];
            }
            usleep(100000);
        }
        proc_terminate($proc);
        proc_close($proc);
    }
    fwrite(STDERR, "the service did not come up\n");
    exit(1);
}

write_config($dir);
file_put_contents("$dir/PublicData.txt", "\xEF\xBB\xBF261216\r\nAd|Cls|||0|0|0|0\r\n");
[$server, $base] = start_server($root, $dir);
$api = "$base/checknew.php";

try {
    // The program's questions, in the answer grammar.
    check(get("$api?act=chknew&builddate=160706")[1] === 'shouldupdate=0;', 'chknew: same build is up to date');
    check(get("$api?act=chknew&builddate=170101")[1] === 'shouldupdate=0;', 'chknew: a newer build is up to date');
    check(get("$api?act=chknew&builddate=150101")[1] ===
        'shouldupdate=1;version=3.01;downpage=http://kestrevo.test/dl;whatsnew=new;', 'chknew: an older build is told');
    check(get("$api?act=chklib&builddate=261216")[1] === 'shouldupdate=0;', 'chklib: same database is up to date');
    check(get("$api?act=chklib&builddate=261215")[1] === "shouldupdate=1;addatabase=$api?act=getlib;",
        'chklib: an older database gets the address of the new one');
    [$status, $body, $headers] = get("$api?act=getlib");
    check($status === 200 && $body === file_get_contents("$dir/PublicData.txt"), 'getlib serves the database as it is');

    // A ";" in a setting cannot break the answer grammar.
    write_config($dir, ['whatsnew' => '"a;b"']);
    check(get("$api?act=chknew&builddate=1")[1] ===
        'shouldupdate=1;version=3.01;downpage=http://kestrevo.test/dl;whatsnew=a,b;', 'a ";" in a value is sent as ","');
    write_config($dir);

    // Bad input: a clear answer (400, text/plain), nothing changes.
    $bad = [
        '' => 'unknown act', 'act=' => 'unknown act', 'act=drop' => 'unknown act', 'act[]=chknew' => 'unknown act',
        'act=chknew' => 'builddate', 'act=chknew&builddate=abc' => 'builddate', 'act=chklib&builddate=1%20OR%201=1' => 'builddate',
        'act=chklib&builddate=-5' => 'builddate', 'act=chklib&builddate[]=1' => 'builddate',
        'act=uploadrule' => 'ruleinfo is missing', 'act=uploadrule&ruleinfo=' => 'ruleinfo is missing',
        'act=uploadrule&ruleinfo[]=x' => 'ruleinfo is missing',
        'act=uploadrule&ruleinfo=' . str_repeat('x', 65) => 'longer than 64 bytes',
        'act=uploadrule&ruleinfo=%FF%FEab' => 'not UTF-8',
    ];
    foreach ($bad as $query => $why) {
        [$status, $body, $headers] = get("$api?$query");
        check($status === 400 && str_starts_with($body, 'error=') && str_contains($body, $why),
            "bad input '$query' gets 400 and says '$why' (got $status '$body')");
        check(in_array('Content-Type: text/plain; charset=utf-8', $headers, true), "bad input '$query' is plain text");
    }
    check(!file_exists("$dir/reports.sqlite") || (new PDO("sqlite:$dir/reports.sqlite"))
        ->query("SELECT COUNT(*) FROM reports")->fetchColumn() == 0, 'bad input stored nothing');

    // Reports: stored as text, counted, never run as SQL, never echoed as markup.
    $sql = "x'); DROP TABLE reports; --";
    $markup = '<script>alert(1)</script>';
    $answers = [];
    foreach ([$sql, $markup, $markup, '广告 窗口|Cls', $markup] as $report) {
        $answers[] = get("$api?act=uploadrule&ruleinfo=" . urlencode($report));
    }
    check($answers[0][0] === 200 && str_contains($answers[0][1], '1 次'), 'a first report is counted once');
    check(str_contains($answers[4][1], '3 次'), 'an identical report is counted, not duplicated');
    foreach ($answers as [$status, $body]) {
        check(!str_contains($body, '<') && !str_contains($body, 'DROP'), 'a report is not echoed');
    }
    $db = new PDO("sqlite:$dir/reports.sqlite");
    $rows = $db->query('SELECT ruleinfo, reports FROM reports ORDER BY reports DESC, ruleinfo')->fetchAll(PDO::FETCH_NUM);
    check($rows === [[$markup, 3], [$sql, 1], ['广告 窗口|Cls', 1]] || $rows === [[$markup, 3], ['广告 窗口|Cls', 1], [$sql, 1]],
        'reports stored as text with their counts: ' . json_encode($rows, JSON_UNESCAPED_UNICODE));
    $times = $db->query('SELECT first_reported, last_reported FROM reports')->fetchAll(PDO::FETCH_NUM);
    check((bool)array_filter($times, fn($t) => preg_match('/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/', $t[0]) === 1),
        'each report carries its time');

    // The maintainer's list: most reported first.
    $out = shell_exec('KESTREVO_SERVICE_CONFIG=' . escapeshellarg("$dir/service.ini") . ' ' . escapeshellarg(PHP_BINARY)
        . ' ' . escapeshellarg("$root/service/bin/reports.php"));
    $lines = explode("\n", trim((string)$out));
    check(count($lines) === 4 && str_contains($lines[1], $markup) && preg_match('/^\s+3\s/', $lines[1]) === 1,
        "the maintainer's list starts with the most reported: " . json_encode($lines, JSON_UNESCAPED_UNICODE));

    // A database file that is missing or has no build date: a server error, not a wrong answer.
    file_put_contents("$dir/PublicData.txt", "<html>oops</html>\n");
    [$status, $body] = get("$api?act=chklib&builddate=1");
    check($status === 500 && str_starts_with($body, 'error='), 'a database without a build date is a server error');
    unlink("$dir/PublicData.txt");
    [$status] = get("$api?act=getlib");
    check($status === 500, 'a missing database is a server error');
} finally {
    proc_terminate($server);
    proc_close($server);
    foreach (glob("$dir/*") as $f) {
        unlink($f);
    }
    rmdir($dir);
}

echo "$passed passed, $failed failed\n";
exit($failed === 0 ? 0 : 1);

<?php
// The public side of the update service through real HTTP requests: Kestrevo's three
// questions and the database download, bad input, reports counted per distinct sender and
// limited per sender, the methods that may store, the download address, a busy database, the
// real cause of a failure in the log, the maintainer's report list on a terminal, and the
// automatic integration. Prints each failed check and "N passed, N failed".
//   KV_TEST_DB=sqlite|pgsql php tests/service/ServiceTest.php
declare(strict_types=1);

require __DIR__ . '/lib.php';

/** The rows of the reports table: text => [reports, senders, status]. */
function report_rows(Service $s): array
{
    $out = [];
    foreach ($s->db()->query('SELECT ruleinfo, reports, senders, status FROM reports') as $r) {
        $out[$r['ruleinfo']] = [(int)$r['reports'], (int)$r['senders'], $r['status']];
    }
    return $out;
}

/** Another process holds the lock a report needs; released when the returned function is called. */
function hold_report_lock(Service $s): callable
{
    $code = '$db = new PDO($argv[1], $argv[2] ?: null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
        if (str_starts_with($argv[1], "sqlite:")) { $db->exec("BEGIN IMMEDIATE"); }
        else { $db->exec("BEGIN"); $db->exec("LOCK TABLE reports IN ACCESS EXCLUSIVE MODE"); }
        echo "locked\n"; fgets(STDIN); $db->exec("ROLLBACK");';
    $proc = proc_open([PHP_BINARY, '-r', $code, $s->dsn, $s->dbUser], [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    check(fgets($pipes[1]) === "locked\n", 'the lock is held');
    return function () use ($proc, $pipes) {
        fclose($pipes[0]);
        fclose($pipes[1]);
        fclose($pipes[2]);
        proc_close($proc);
    };
}

// ---- Kestrevo's questions, in the answer grammar -------------------------------------------
$s = new Service();
try {
    $api = $s->url('/checknew.php');
    check(get("$api?act=chknew&builddate=160706")->body === 'shouldupdate=0;', 'chknew: same build is up to date');
    check(get("$api?act=chknew&builddate=170101")->body === 'shouldupdate=0;', 'chknew: a newer build is up to date');
    check(get("$api?act=chknew&builddate=150101")->body ===
        'shouldupdate=1;version=3.01;downpage=http://kestrevo.test/dl;whatsnew=new;', 'chknew: an older build is told');
    check(get("$api?act=chklib&builddate=261201")->body === 'shouldupdate=0;', 'chklib: same database is up to date');
    check(get("$api?act=chklib&builddate=261130")->body === "shouldupdate=1;addatabase=$api?act=getlib;",
        'chklib: an older database gets the address of the new one');
    $r = get("$api?act=getlib");
    check($r->status === 200 && $r->body === file_get_contents("$s->dir/PublicData.txt"), 'getlib serves the database as it is');
    check($r->header('Content-Length') === (string)strlen($r->body), 'getlib sends the length of what it sends');

    $s->configure(['whatsnew' => 'a;b']);
    check(get("$api?act=chknew&builddate=1")->body ===
        'shouldupdate=1;version=3.01;downpage=http://kestrevo.test/dl;whatsnew=a,b;', 'a ";" in a value is sent as ","');
    $s->configure(['ruleinfo_max' => '64']);

    // Bad input: a clear answer (400, text/plain), nothing changes.
    $bad = [
        '' => 'unknown act', 'act=' => 'unknown act', 'act=drop' => 'unknown act', 'act[]=chknew' => 'unknown act',
        'act=chknew' => 'builddate', 'act=chknew&builddate=abc' => 'builddate', 'act=chklib&builddate=1%20OR%201=1' => 'builddate',
        'act=chklib&builddate=-5' => 'builddate', 'act=chklib&builddate[]=1' => 'builddate',
        'act=uploadrule' => 'ruleinfo is missing', 'act=uploadrule&ruleinfo=' => 'ruleinfo is missing',
        'act=uploadrule&ruleinfo[]=x' => 'ruleinfo is missing',
        'act=uploadrule&ruleinfo=' . str_repeat('x', 65) => 'longer than 64 bytes',
        'act=uploadrule&ruleinfo=%FF%FEab' => 'not UTF-8', 'act=getlib&v=x' => 'v must be',
    ];
    foreach ($bad as $query => $why) {
        $r = get("$api?$query");
        check($r->status === 400 && str_starts_with($r->body, 'error=') && str_contains($r->body, $why),
            "bad input '$query' gets 400 and says '$why' (got $r->status '$r->body')");
        check($r->header('Content-Type') === 'text/plain; charset=utf-8', "bad input '$query' is plain text");
    }
    check((int)$s->db()->query('SELECT COUNT(*) FROM reports')->fetchColumn() === 0, 'bad input stored nothing');

    // Reports: stored as text, counted, never run as SQL, never echoed as markup.
    $sql = "x'); DROP TABLE reports; --";
    $markup = '<script>alert(1)</script>';
    $answers = [];
    foreach ([$sql, $markup, $markup, '广告 窗口|Cls', $markup] as $report) {
        $answers[] = $s->report($report);
    }
    check($answers[0]->status === 200 && $answers[0]->body === '已收到, 谢谢! 这个窗口已被举报 1 次。', 'a first report is counted once');
    check(str_contains($answers[4]->body, '3 次'), 'an identical report is counted, not duplicated');
    foreach ($answers as $r) {
        check(!str_contains($r->body, '<') && !str_contains($r->body, 'DROP'), 'a report is not echoed');
    }
    check(report_rows($s) === [$sql => [1, 1, 'new'], $markup => [3, 1, 'new'], '广告 窗口|Cls' => [1, 1, 'new']]
        || count(report_rows($s)) === 3 && report_rows($s)[$markup] === [3, 1, 'new'],
        'reports stored as text with their counts: ' . json_encode(report_rows($s), JSON_UNESCAPED_UNICODE));
    $times = $s->db()->query('SELECT first_reported, last_reported FROM reports')->fetchAll(PDO::FETCH_NUM);
    check(preg_match('/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/', $times[0][0]) === 1, 'each report carries its time');

    // A database file that is missing or has no build date: a server error, not a wrong answer.
    file_put_contents("$s->dir/PublicData.txt", "<html>oops</html>\n");
    $r = get("$api?act=chklib&builddate=1");
    check($r->status === 500 && str_starts_with($r->body, 'error='), 'a database without a build date is a server error');
    unlink("$s->dir/PublicData.txt");
    check(get("$api?act=getlib")->status === 500, 'a missing database is a server error');
} finally {
    $s->stop();
}

// ---- A database of the first service (its reports table only) is taken over as it is --------
$s = new Service();
try {
    $old = new PDO($s->dsn, $s->dbUser ?: null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    $old->exec('CREATE TABLE reports (rule_hash CHAR(64) NOT NULL PRIMARY KEY, ruleinfo TEXT NOT NULL,
        reports INTEGER NOT NULL, first_reported VARCHAR(32) NOT NULL, last_reported VARCHAR(32) NOT NULL)');
    $text = report_text('旧服务收到的报告', 'OldWnd');
    $old->prepare("INSERT INTO reports VALUES (?, ?, 7, '2026-01-02 03:04:05', '2026-01-02 03:04:05')")
        ->execute([hash('sha256', $text), $text]);
    $old = null;
    check(str_contains($s->report($text)->body, ' 8 次'), 'an old report is counted on');
    $row = $s->db()->query('SELECT reports, senders, status, first_reported FROM reports')->fetch(PDO::FETCH_ASSOC);
    check((int)$row['reports'] === 8 && (int)$row['senders'] === 1 && $row['status'] === 'new'
        && $row['first_reported'] === '2026-01-02 03:04:05', 'with its history, and now its first sender');
} finally {
    $s->stop();
}

// ---- Only GET stores; HEAD answers as GET without storing; other methods get 405 ----------
$s = new Service();
try {
    $text = report_text('方法测试广告', 'MethodWnd');
    $url = $s->api('act=uploadrule&ruleinfo=' . urlencode($text));
    foreach (['POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS'] as $method) {
        $r = http($method, $url, [], $method === 'GET' ? null : ['ruleinfo' => $text]);
        check($r->status === 405 && $r->header('Allow') === 'GET, HEAD', "$method gets 405 with Allow: GET, HEAD (got $r->status)");
    }
    $r = http('HEAD', $url);
    check($r->status === 200 && $r->body === '', 'HEAD of a report is answered as GET, without a body');
    check(report_rows($s) === [], 'neither HEAD nor the other methods stored the report');
    check(str_contains($s->report($text)->body, ' 1 次'), 'the first GET is the first report');

    $get = get($s->api('act=chklib&builddate=1'));
    $head = http('HEAD', $s->api('act=chklib&builddate=1'));
    check($head->status === 200 && $head->body === '' && $head->header('Content-Length') === (string)strlen($get->body),
        'HEAD of chklib has the headers of GET');
    $head = http('HEAD', $s->api('act=getlib'));
    check($head->status === 200 && $head->header('Content-Length') === (string)filesize("$s->dir/PublicData.txt"),
        'HEAD of getlib tells the length of the database');
    $r = http('PUT', $s->api('act=getlib'));
    check($r->status === 405, 'PUT of the database is refused');
} finally {
    $s->stop();
}

// ---- Senders: distinct, ranked by, limited; the address never stored -------------------------
$s = new Service(['trusted_proxies' => '127.0.0.1']);
try {
    $often = report_text('反复举报的窗口', 'OftenWnd');
    $many = report_text('许多人举报的窗口', 'ManyWnd');
    for ($i = 0; $i < 6; $i++) {
        $s->report($often, '192.0.2.1');
    }
    foreach (['192.0.2.1', '192.0.2.2', '192.0.2.3'] as $from) {
        $s->report($many, $from);
    }
    $rows = report_rows($s);
    check($rows[$often] === [6, 1, 'new'] && $rows[$many] === [3, 3, 'new'],
        'reports are counted per request and per distinct sender: ' . json_encode($rows, JSON_UNESCAPED_UNICODE));
    [$rc, $out] = $s->cli('reports.php');
    $lines = explode("\n", trim($out));
    check($rc === 0 && str_contains($lines[1] ?? '', '许多人举报') && str_contains($lines[2] ?? '', '反复举报'),
        'the list ranks by distinct senders, not by requests: ' . json_encode($lines, JSON_UNESCAPED_UNICODE));

    // The nearest address that is not the proxy; what the client wrote further left is not believed.
    $s->report(report_text('链式地址'), '203.0.113.9, 192.0.2.7');
    $senders = $s->db()->query('SELECT sender FROM report_senders')->fetchAll(PDO::FETCH_COLUMN);
    check(in_array(hash_hmac('sha256', '192.0.2.7', TEST_SECRET), $senders, true)
        && !in_array(hash_hmac('sha256', '203.0.113.9', TEST_SECRET), $senders, true),
        'behind the proxy the sender is the address the proxy saw');
    check(in_array(hash_hmac('sha256', '192.0.2.1', TEST_SECRET), $senders, true), 'a sender is the HMAC of its address');
    $dump = json_encode($s->db()->query('SELECT * FROM report_senders')->fetchAll(PDO::FETCH_ASSOC))
        . json_encode($s->db()->query('SELECT * FROM reports')->fetchAll(PDO::FETCH_ASSOC))
        . json_encode($s->db()->query('SELECT * FROM sender_hours')->fetchAll(PDO::FETCH_ASSOC));
    check(!str_contains($dump, '192.0.2.') && !str_contains($dump, '127.0.0.1'), 'no address is stored');

    // Not from the proxy: X-Forwarded-For is whatever the client wrote, and is ignored.
    $s->configure(['trusted_proxies' => '']);
    $spoofed = report_text('伪造地址的窗口');
    foreach (['192.0.2.11', '192.0.2.12', '192.0.2.13'] as $from) {
        $s->report($spoofed, $from);
    }
    check(report_rows($s)[$spoofed] === [3, 1, 'new'], 'without a configured proxy, X-Forwarded-For makes no new sender');

    // The limit per sender: 429 past it, nothing stored; other senders go on.
    $s->configure(['trusted_proxies' => '127.0.0.1', 'reports_per_sender_hour' => '3']);
    $limited = report_text('限流测试');
    $codes = [];
    for ($i = 0; $i < 4; $i++) {
        $r = $s->report($limited, '192.0.2.50');
        $codes[] = $r->status;
    }
    check($codes === [200, 200, 200, 429], 'the fourth report of the hour is refused: ' . json_encode($codes));
    check((int)$r->header('Retry-After') > 0 && (int)$r->header('Retry-After') <= 3600, 'with Retry-After');
    check(report_rows($s)[$limited] === [3, 1, 'new'], 'the refused report was not stored');
    check($s->report($limited, '192.0.2.51')->status === 200 && report_rows($s)[$limited] === [4, 2, 'new'],
        'another sender is not limited by it');
} finally {
    $s->stop();
}

// ---- The download address: configured, never from the request's Host header ----------------
$s = new Service(['public_url' => 'https://updates.kestrevo.test/kv']);
try {
    $evil = ['Host: evil.example'];
    $r = get($s->api('act=chklib&builddate=1'), $evil);
    check($r->body === 'shouldupdate=1;addatabase=https://updates.kestrevo.test/kv/checknew.php?act=getlib;',
        "the configured public address, whatever Host says (got '$r->body')");
    $s->configure(['public_url' => '']);
    $r = get($s->api('act=chklib&builddate=1'), $evil);
    check($r->status === 500 && !str_contains($r->body, 'evil'), 'outside development an unset public address is an error');
    check(str_contains($s->log(), 'public_url is not set'), 'and the log says which setting is missing');
    $s->configure(['public_url' => '', 'environment' => 'development']);
    $r = get($s->api('act=chklib&builddate=1'), array_merge($evil, ['X-Forwarded-Proto: https']));
    check($r->body === 'shouldupdate=1;addatabase=' . $s->url('/checknew.php?act=getlib') . ';',
        "in development the server's own address; Host and X-Forwarded-Proto from a client are ignored (got '$r->body')");
    $s->configure(['public_url' => '', 'environment' => 'development', 'trusted_proxies' => '127.0.0.1']);
    $r = get($s->api('act=chklib&builddate=1'), ['X-Forwarded-Proto: https']);
    check(str_starts_with($r->body, 'shouldupdate=1;addatabase=https://'), 'X-Forwarded-Proto of the configured proxy is believed');
    $s->configure(['sender_secret' => '']);
    check($s->report(report_text('无密钥'))->status === 500 && str_contains($s->log(), 'sender_secret is not set'),
        'outside development a report needs the sender secret');
} finally {
    $s->stop();
}

// ---- A busy database: 503 within the client's time-out; the real cause in the log -----------
$s = new Service();
try {
    check($s->report(report_text('建表'))->status === 200, 'the tables exist');
    $release = hold_report_lock($s);
    $r = http('GET', $s->api('act=uploadrule&ruleinfo=' . urlencode(report_text('锁住时的举报'))), [], null, 5);
    echo sprintf("  busy database: %d after %.2f s\n", $r->status, $r->seconds);
    check($r->status === 503 && $r->header('Retry-After') !== null,
        "a report while another process holds the lock gets 503 within Kestrevo's 5 s (got $r->status after "
        . round($r->seconds, 2) . ' s)');
    $r = http('GET', $s->api('act=chklib&builddate=1'), [], null, 5);
    check($r->status === 200, 'the database check is answered meanwhile');
    $release();
    check($s->report(report_text('锁住时的举报'))->status === 200, 'once the lock is gone the report is taken');
    check(preg_match('/act=uploadrule: .*(database is locked|lock)/i', $s->log()) === 1, 'the log tells the lock');

    // Every database error is logged with its own cause (a full disk, simulated by a trigger).
    $db = $s->db();
    if (str_starts_with($s->dsn, 'sqlite:')) {
        $db->exec("CREATE TRIGGER kv_disk_full BEFORE INSERT ON reports BEGIN
            SELECT RAISE(ABORT, 'database or disk is full (simulated)'); END");
    } else {
        $db->exec("CREATE FUNCTION kv_disk_full() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN
            RAISE EXCEPTION 'could not extend file: No space left on device (simulated)' USING ERRCODE = '53100'; END \$\$");
        $db->exec('CREATE TRIGGER kv_disk_full BEFORE INSERT ON reports FOR EACH ROW EXECUTE FUNCTION kv_disk_full()');
    }
    $r = $s->report(report_text('磁盘已满时的举报'));
    check($r->status === 500 && $r->body === 'error=the service cannot answer now;', 'a failed store is a server error');
    check(str_contains($s->log(), 'full (simulated)') || str_contains($s->log(), 'No space left on device (simulated)'),
        "the log holds the database's own words");
} finally {
    $s->stop();
}

// ---- The maintainer's list on a terminal: nothing a report holds reaches it raw --------------
$s = new Service();
try {
    $s->report("广告\u{202E}exe.txt\u{0085}\u{009B}31m\x1B[2J\x07");
    [$rc, $out] = $s->cli('reports.php');
    check($rc === 0 && !preg_match('/[\x00-\x09\x0B-\x1F\x7F]|\xC2[\x80-\x9F]|\xE2\x80[\xAA-\xAE]/', $out),
        'no control or bidirectional character reaches the terminal');
    check(str_contains($out, '广告\u{202E}exe.txt\u{0085}\u{009B}31m\x1B[2J\x07'), 'they are shown written out: ' . $out);
} finally {
    $s->stop();
}

// ---- Automatic integration --------------------------------------------------------------------
$s = new Service(['trusted_proxies' => '127.0.0.1', 'auto_accept_senders' => '2'], "200101\r\nAd|Cls|||0|0|0|0\r\n");
try {
    $config = $s->config();
    $good = report_text('今日热点新闻推荐', 'AdWnd', '400*300');
    $s->report($good, '192.0.2.1');
    $s->report($good, '192.0.2.1');
    check(report_rows($s)[$good][2] === 'new', 'one sender twice is not enough');
    $s->report($good, '192.0.2.2');
    check(report_rows($s)[$good][2] === 'accepted', 'a second sender accepts it');
    $rule = $s->db()->query('SELECT * FROM rules')->fetchAll(PDO::FETCH_ASSOC);
    check(count($rule) === 1 && $rule[0]['caption'] === '今日热点新闻推荐' && $rule[0]['class_name'] === 'AdWnd'
        && $rule[0]['size'] === '400*300' && $rule[0]['state'] === 'waiting' && $rule[0]['accepted_by'] === '(自动)',
        'as a waiting rule, accepted by "(自动)"');

    $kill = report_text('结束进程的广告', 'KillWnd', '', true, 'ad.exe');
    $dup = report_text('Ad', 'Cls', '', false, '', false, '0', '0');
    foreach (['192.0.2.1', '192.0.2.2', '192.0.2.3'] as $from) {
        $s->report($kill, $from);
        $s->report($dup, $from);
    }
    $notes = $s->db()->query('SELECT ruleinfo, status, note FROM reports')->fetchAll(PDO::FETCH_ASSOC);
    $note = array_column($notes, 'note', 'ruleinfo');
    $status = array_column($notes, 'status', 'ruleinfo');
    check($status[$kill] === 'new' && str_contains($note[$kill], '强制结束进程'), 'a flagged rule waits for a maintainer');
    check($status[$dup] === 'new' && str_contains($note[$dup], '重复'), 'a duplicate of a database rule is not added');

    $rejected = report_text('被拒绝的报告窗口', 'RejWnd');
    $s->report($rejected, '192.0.2.1');
    Kestrevo\reject_report($s->db(), hash('sha256', $rejected), '不是广告', 'tester');
    $s->report($rejected, '192.0.2.2');
    $s->report($rejected, '192.0.2.3');
    check(report_rows($s)[$rejected] === [3, 3, 'rejected'], 'a rejected report stays rejected, however many send it');

    // Automatic publication: off, nothing happens; on, the next question publishes.
    check(get($s->api('act=chklib&builddate=200101'))->body === 'shouldupdate=0;', 'automatic publication is off by default');
    check((int)$s->db()->query('SELECT COUNT(*) FROM versions')->fetchColumn() === 0, 'nothing was published');
    $s->configure($s->settings + ['auto_publish_hours' => '24']);
    $today = Kestrevo\today_stamp($config);
    $r = get($s->api('act=chklib&builddate=200101'));
    check($r->body === 'shouldupdate=1;addatabase=' . $s->url("/checknew.php?act=getlib&v=$today") . ';',
        "the question publishes the waiting rule under today's date (got '$r->body')");
    $versions = $s->db()->query('SELECT build_date, published_by, content FROM versions ORDER BY id')->fetchAll(PDO::FETCH_ASSOC);
    check(count($versions) === 2 && (int)$versions[0]['build_date'] === 200101 && $versions[1]['published_by'] === '(自动)',
        'the file it replaced is kept as the first version: ' . json_encode(array_column($versions, 'published_by')));
    check($versions[1]['content'] === "$today\r\nAd|Cls|||0|0|0|0\r\n今日热点新闻推荐|AdWnd|400*300||0|0|12|12\r\n",
        'the new database: the old rules, then the accepted one');
    check(file_get_contents("$s->dir/PublicData.txt") === $versions[1]['content'], 'the database file was replaced too');
    $r = get($s->api("act=getlib&v=$today"));
    check($r->body === $versions[1]['content'] && str_contains((string)$r->header('Cache-Control'), 'immutable'),
        'a published version is served under its own address, which never changes');
    check(get($s->api('act=getlib&v=200101'))->body === $versions[0]['content'], 'so is the old one');
    check(get($s->api('act=getlib&v=999999'))->status === 404, 'an unknown version is not found');

    // Today's date is taken now: another accepted rule waits for tomorrow.
    $next = report_text('第二条自动规则', 'SecondWnd', '300*200');
    $s->report($next, '192.0.2.1');
    $s->report($next, '192.0.2.2');
    get($s->api('act=chklib&builddate=200101'));
    check((int)$s->db()->query('SELECT COUNT(*) FROM versions')->fetchColumn() === 2, 'no second automatic publication today');
    [$rc, $out] = $s->cli('publish.php', ['--auto']);
    check($rc === 0 && trim($out) === 'nothing due', 'the cron command agrees: ' . $out);
} finally {
    $s->stop();
}

finish();

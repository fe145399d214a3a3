<?php
// The maintainers' console through real HTTP requests, as a browser sends them: accounts from
// the command, sign-in with its cookie, CSRF token and limit, the escaped report queue with its
// search and filters, accept (as sent, edited, flagged, refused, duplicate), reject and undo,
// publication (date, the client's check, the file replaced by rename, versions with who and
// when, what changed) and rollback.
//   KV_TEST_DB=sqlite|pgsql php tests/service/ConsoleTest.php
declare(strict_types=1);

require __DIR__ . '/lib.php';

const PASSWORD = 'correct horse 1';

function report_id(string $text): string
{
    return hash('sha256', $text);
}

function status_of(Service $s, string $text): string
{
    return (string)$s->db()->query("SELECT status FROM reports WHERE rule_hash = '" . report_id($text) . "'")->fetchColumn();
}

function rules_in(Service $s, string $state): array
{
    $q = $s->db()->prepare('SELECT caption, class_name, size, proc_name, force_terminate, mouse_clk, offset_x, offset_y
        FROM rules WHERE state = ? ORDER BY id');
    $q->execute([$state]);
    return array_map(fn($r) => implode('|', array_map('strval', $r)), $q->fetchAll(PDO::FETCH_ASSOC));
}

function version_count(Service $s): int
{
    return (int)$s->db()->query('SELECT COUNT(*) FROM versions')->fetchColumn();
}

/** Opens a report's page and sends its accept form with these fields changed. */
function accept(Browser $b, string $text, array $fields = []): Response
{
    $page = $b->get('/admin/?p=report&id=' . report_id($text));
    preg_match('~<form method="post" action="./" class="accept">(.*?)</form>~s', $page->body, $m);
    $form = [];
    preg_match_all('~<input type="(?:text|hidden)" name="(\w+)" value="([^"]*)"~', $m[1] ?? '', $inputs, PREG_SET_ORDER);
    foreach ($inputs as [, $name, $value]) {
        $form[$name] = html_entity_decode($value, ENT_QUOTES | ENT_HTML5, 'UTF-8');
    }
    preg_match_all('~<input type="checkbox" name="(\w+)" value="1" checked~', $m[1] ?? '', $checked, PREG_SET_ORDER);
    foreach ($checked as [, $name]) {
        $form[$name] = '1';
    }
    foreach ($fields as $k => $v) {
        if ($v === null) {
            unset($form[$k]);
        } else {
            $form[$k] = $v;
        }
    }
    return $b->post($form);
}

$s = new Service();
try {
    // ---- Accounts come from the command ----------------------------------------------------------
    [$rc, , $err] = $s->cli('account.php', ['add', 'alice'], "short\n");
    check($rc === 1 && str_contains($err, 'at least 10 characters'), 'a short password is refused');
    [$rc, $out] = $s->cli('account.php', ['add', 'alice'], PASSWORD . "\n");
    check($rc === 0 && trim($out) === 'account alice added', 'the first account comes from the command');
    [$rc, , $err] = $s->cli('account.php', ['add', 'alice'], PASSWORD . "\n");
    check($rc === 1 && str_contains($err, 'exists already'), 'an account name is taken once');
    $s->cli('account.php', ['add', 'bob'], PASSWORD . "\n");
    [$rc, $out] = $s->cli('account.php', ['list']);
    check($rc === 0 && preg_match('/^alice .*\nbob /', $out) === 1, 'the accounts are listed');
    $hash = (string)$s->db()->query("SELECT password_hash FROM accounts WHERE name = 'alice'")->fetchColumn();
    check(password_verify(PASSWORD, $hash) && !str_contains($hash, PASSWORD), 'the password is kept as a password_hash');

    $markup = report_text('<script>alert("x")</script>', '"><img src=x onerror=alert(1)>', '400*300');
    $bidi = report_text("发票\u{202E}exe.pdf", 'BidiWnd');
    $s->report($markup);

    // ---- Sign-in ------------------------------------------------------------------------------------
    $anon = new Browser($s);
    $r = $anon->get('/admin/?p=queue');
    check($r->status === 200 && str_contains($r->body, '维护人员登录') && !str_contains($r->body, 'onerror'),
        'without a session every page is the sign-in form, and shows no report');
    $cookie = implode("\n", $r->all('Set-Cookie'));
    check(str_contains($cookie, 'kv_signin=') && str_contains($cookie, 'HttpOnly') && str_contains($cookie, 'SameSite=Strict')
        && !str_contains($cookie, 'secure'), 'the sign-in form comes with its own token cookie (HttpOnly, SameSite=Strict)');
    check(str_contains((string)$r->header('Content-Security-Policy'), "default-src 'none'")
        && $r->header('X-Frame-Options') === 'DENY', 'pages forbid scripts, framing and other origins');

    $r = $anon->post(['do' => 'signin', 'name' => 'alice', 'password' => PASSWORD, 'csrf' => str_repeat('0', 64)]);
    check($r->status === 403 && !isset($anon->cookies['kv_session']), 'a sign-in with a wrong CSRF token is refused');
    $r = $anon->post(['do' => 'signin', 'name' => 'alice', 'password' => PASSWORD, 'csrf' => '']);
    check($r->status === 403 && !isset($anon->cookies['kv_session']), 'and one without a token');

    $alice = new Browser($s);
    $r = $alice->signIn('alice', PASSWORD);
    check($r->status === 303 && $r->header('Location') === './', 'the right password signs in');
    $cookie = implode("\n", $r->all('Set-Cookie'));
    check(preg_match('/kv_session=[0-9a-f]{64}; path=\/admin\/; HttpOnly; SameSite=Strict$/m', $cookie) === 1,
        "the session cookie is HttpOnly and SameSite=Strict, for the console only, not Secure over http: $cookie");
    $token = $alice->cookies['kv_session'];
    check((int)$s->db()->query("SELECT COUNT(*) FROM sessions WHERE token_hash = '$token'")->fetchColumn() === 0,
        'the session is kept by its hash, not its token');

    // Under https, told by the configured proxy, the cookie is Secure too.
    $s->configure(['trusted_proxies' => '127.0.0.1']);
    $https = new Browser($s, ['X-Forwarded-Proto: https']);
    $r = $https->signIn('bob', PASSWORD);
    check(str_contains(implode("\n", $r->all('Set-Cookie')), 'kv_session=') && str_contains(implode("\n", $r->all('Set-Cookie')), '; secure'),
        'under https the session cookie is Secure');
    $s->configure();
    $r = (new Browser($s, ['X-Forwarded-Proto: https']))->signIn('bob', PASSWORD);
    check(!str_contains(implode("\n", $r->all('Set-Cookie')), '; secure'), 'X-Forwarded-Proto from anyone else is ignored');

    // ---- Failed sign-ins are limited, per name and per address -------------------------------------
    $mallory = new Browser($s);
    $codes = [];
    for ($i = 0; $i < 5; $i++) {
        $codes[] = $mallory->signIn('bob', 'wrong password ' . $i)->status;
    }
    check($codes === [403, 403, 403, 403, 403] && str_contains($mallory->last->body, '用户名或密码错误'),
        'wrong passwords are told so: ' . json_encode($codes));
    $r = $mallory->signIn('bob', PASSWORD);
    check($r->status === 429 && str_contains($r->body, '登录失败次数过多') && !isset($mallory->cookies['kv_session']),
        'after five failures even the right password is refused for a while');
    $r = $mallory->signIn('nosuchuser', 'whatever');
    check($r->status === 429, 'from the same address, other names too');
    check($alice->get('/admin/?p=queue')->status === 200, 'a session of another maintainer goes on');

    // ---- The queue: decoded, escaped, ranked by senders, searched and filtered ----------------------
    $s->configure(['trusted_proxies' => '127.0.0.1']);
    foreach (['192.0.2.1', '192.0.2.2'] as $from) {
        $s->report($bidi, $from);
    }
    $flood = report_text('刷屏的报告', 'FloodWnd');
    for ($i = 0; $i < 5; $i++) {
        $s->report($flood, '192.0.2.9');
    }
    $r = $alice->get('/admin/?p=queue');
    check(!str_contains($r->body, '<script>alert') && str_contains($r->body, '&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;'),
        'a title holding <script> shows as text');
    check(!str_contains($r->body, '<img') && str_contains($r->body, '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;'),
        'so does markup in the class');
    check(!str_contains($r->body, "\u{202E}") && str_contains($r->body, '发票\u{202E}exe.pdf'),
        'a bidirectional override is shown written out');
    $order = [strpos($r->body, '发票'), strpos($r->body, '刷屏的报告'), strpos($r->body, '&lt;script')];
    check($order[0] < $order[1] && $order[1] < $order[2], 'most distinct senders first, not most requests');
    check(preg_match('~<td class="num">2</td><td class="num">2</td><td>发票~', $r->body) === 1
        && preg_match('~<td class="num">1</td><td class="num">5</td><td>刷屏的报告</td><td>FloodWnd</td><td></td><td>否</td>~', $r->body) === 1,
        'each row: senders, reports, the decoded fields');
    check(preg_match('~<td class="time">\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</td><td class="time">~', $r->body) === 1, 'first and last seen');
    $r = $alice->get('/admin/?p=queue&q=FLOODWND');
    check(str_contains($r->body, '刷屏的报告') && !str_contains($r->body, '发票'), 'search finds text in any field, any case');
    $r = $alice->get('/admin/?p=queue&min=2');
    check(str_contains($r->body, '发票') && !str_contains($r->body, '刷屏的报告'), 'filter by distinct senders');
    $r = $alice->get('/admin/?p=queue&q=' . urlencode('%'));
    check(str_contains($r->body, '共 0 个报告'), 'search text is text, not a pattern');
    $r = $alice->get('/admin/?p=report&id=' . report_id($markup));
    check(str_contains($r->body, 'value="&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"')
        && !str_contains($r->body, '<script>'), 'the accept form holds the fields escaped');

    // ---- CSRF on every change ---------------------------------------------------------------------
    $r = $alice->get('/admin/?p=report&id=' . report_id($flood));
    $right = $alice->csrf();
    foreach (['accept', 'reject', 'undo', 'publish', 'rollback', 'signout'] as $do) {
        $form = ['do' => $do, 'id' => report_id($flood), 'reason' => 'x', 'caption' => '刷屏的报告', 'offset_x' => '1',
            'offset_y' => '1'];
        $r = $alice->post($form + ['csrf' => strrev($right)]);
        check($r->status === 403 && str_contains($r->body, 'CSRF'), "$do with a wrong CSRF token is refused");
        $r = $alice->request('POST', '/admin/', $form);
        check($r->status === 403, "$do without a token is refused");
    }
    check(status_of($s, $flood) === 'new' && version_count($s) === 0 && $alice->get('/admin/')->status === 200
        && str_contains($alice->last->body, '报告队列'), 'and nothing changed, the session goes on');
    $r = (new Browser($s))->post(['do' => 'publish', 'csrf' => $right]);
    check($r->status === 403 && version_count($s) === 0, 'a change without a session is refused');
    $r = $alice->request('PUT', '/admin/');
    check($r->status === 405 && $r->header('Allow') === 'GET, HEAD, POST', 'other methods get 405');

    // ---- Accept ----------------------------------------------------------------------------------
    $r = accept($alice, $bidi);
    check($r->status === 303, 'accepted as it is');
    check(status_of($s, $bidi) === 'accepted' && rules_in($s, 'waiting') === ["发票\u{202E}exe.pdf|BidiWnd|||0|0|12|12"],
        'a waiting rule with the reported fields');
    check(str_contains($alice->get('/admin/?p=report&id=' . report_id($bidi))->body, '规则将在下次发布时加入公共数据库'),
        'the page says what happens next');

    $edited = report_text('今日热点新闻推荐 - 广告', 'NewsAdWnd', '400*300', false, 'news.exe', false, '12', '8');
    $s->report($edited);
    $r = accept($alice, $edited, ['caption' => '今日热点新闻推荐', 'mouse_clk' => '1', 'offset_x' => '20']);
    check($r->status === 303 && rules_in($s, 'waiting')[1] === '今日热点新闻推荐|NewsAdWnd|400*300|news.exe|0|1|20|8',
        'accepted edited: the rule has the maintainer\'s fields');

    // Refused: what Kestrevo refuses, and what it could not read.
    $refused = report_text('开始');
    $s->report($refused);
    foreach ([
        [[], '大哥,添加开始菜单会导致不断弹出关机窗口的,别乱来!'],
        [['caption' => ''], '标题内容不能为空!'],
        [['caption' => 'a|b'], '不能包含字符“|”或换行符'],
        [['caption' => "a\nb"], '不能包含字符“|”或换行符'],
        [['caption' => '好标题', 'offset_x' => 'x7'], '必须是 32 位整数'],
    ] as [$fields, $says]) {
        $r = accept($alice, $refused, $fields + ['confirm' => '1']);
        check($r->status === 422 && str_contains($r->body, $says), "refused, saying '$says'");
    }
    check(status_of($s, $refused) === 'new' && count(rules_in($s, 'waiting')) === 2, 'a refused rule is not added');

    // Flagged: accepted only when confirmed a second time.
    $flagged = [
        [report_text('广告'), '标题少于 4 个字符'],
        [report_text('杀进程广告窗口', 'KillWnd', '', true, 'adkill.exe'), '会结束所有名为“adkill.exe”的进程'],
        [report_text('点击广告窗口', 'ClickWnd', '300*200', false, '', true, '300', '5'), '点击位置在窗口之外'],
    ];
    foreach ($flagged as [$text, $says]) {
        $s->report($text);
        $r = accept($alice, $text);
        check($r->status === 422 && str_contains($r->body, $says) && str_contains($r->body, 'name="confirm"'),
            "flagged ('$says'): a second confirmation is asked for");
        check(status_of($s, $text) === 'new', 'and nothing is accepted yet');
        $r = accept($alice, $text, ['confirm' => '1']);
        check($r->status === 303 && status_of($s, $text) === 'accepted', 'confirmed, it is accepted');
    }
    check(count(rules_in($s, 'waiting')) === 5, 'five rules wait');

    // A duplicate of all eight fields is not added: of the database, of a waiting rule.
    $dup = report_text('Ad', 'Cls', '', false, '', false, '0', '0');
    $s->report($dup);
    $r = accept($alice, $dup);
    check($r->status === 422 && str_contains($r->body, '与现有规则重复'), 'a rule of the database is a duplicate');
    $dup2 = report_text('今日热点新闻推荐', 'NewsAdWnd', '400*300', false, 'news.exe', true, '20', '8');
    $s->report($dup2);
    $r = accept($alice, $dup2);
    check($r->status === 422 && str_contains($r->body, '与现有规则重复'), 'so is a waiting rule');
    $r = accept($alice, $dup2, ['offset_y' => '9']);
    check($r->status === 303, 'one field different is a rule of its own');
    check(count(rules_in($s, 'waiting')) === 6, 'six rules wait');

    // ---- Reject and undo -------------------------------------------------------------------------
    $r = $alice->post(['do' => 'reject', 'id' => report_id($flood), 'reason' => '  ']);
    check($r->status === 303 && status_of($s, $flood) === 'new', 'a rejection needs a reason');
    $alice->get('/admin/?p=report&id=' . report_id($flood));
    $r = $alice->post(['do' => 'reject', 'id' => report_id($flood), 'reason' => '不是广告,是正常程序的窗口']);
    check(status_of($s, $flood) === 'rejected', 'rejected with a reason');
    check(str_contains($alice->get('/admin/?p=report&id=' . report_id($flood))->body, '不是广告,是正常程序的窗口'),
        'the reason is shown');
    $s->report($flood, '192.0.2.77');
    check(status_of($s, $flood) === 'rejected', 'the same report sent again is rejected again');
    $r = $alice->get('/admin/?p=queue');
    check(!str_contains($r->body, '刷屏的报告'), 'and stays out of the waiting queue');
    $alice->get('/admin/?p=report&id=' . report_id($flood));
    $alice->post(['do' => 'undo', 'id' => report_id($flood)]);
    check(status_of($s, $flood) === 'new', 'a rejection undone: the report waits again');

    $alice->get('/admin/?p=report&id=' . report_id($dup2));
    $alice->post(['do' => 'undo', 'id' => report_id($dup2)]);
    check(status_of($s, $dup2) === 'new' && count(rules_in($s, 'waiting')) === 5, 'an acceptance undone: its waiting rule goes');

    // ---- Publish -----------------------------------------------------------------------------------
    $config = $s->config();
    $today = Kestrevo\today_stamp($config);
    $file = "$s->dir/PublicData.txt";
    $inode = fileinode($file);
    $r = $alice->get('/admin/?p=publish');
    check(str_contains($r->body, '等待发布的规则(5)') && str_contains($r->body, '新数据库的日期为 <strong>' . $today),
        'the publish page shows what waits and the date it will take');
    $alice->post(['do' => 'publish']);
    $r = $alice->get('/admin/?p=versions');
    check(str_contains($r->body, "已发布 $today: 6 条规则(新增 5 条,撤下 0 条)"), 'published: ' . strip_tags(substr($r->body, 0, 600)));
    $v = $s->db()->query('SELECT * FROM versions ORDER BY id')->fetchAll(PDO::FETCH_ASSOC);
    check(count($v) === 2 && $v[0]['published_by'] === '(导入)' && (int)$v[0]['build_date'] === 261201
        && $v[1]['published_by'] === 'alice' && (int)$v[1]['build_date'] === $today
        && preg_match('/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/', $v[1]['published_at']) === 1,
        'every version is kept, with who published it and when');
    $expected = "$today\r\nAd|Cls|||0|0|0|0\r\n发票\u{202E}exe.pdf|BidiWnd|||0|0|12|12\r\n今日热点新闻推荐|NewsAdWnd|400*300|news.exe|0|1|20|8\r\n"
        . "广告||||0|0|12|12\r\n杀进程广告窗口|KillWnd||adkill.exe|1|0|12|12\r\n点击广告窗口|ClickWnd|300*200||0|1|300|5\r\n";
    check($v[1]['content'] === $expected, 'the new database: the date line, the old rules, the accepted ones in order');
    check(Kestrevo\check_database($v[1]['content']) === 'ok', "Kestrevo's check passes it");
    clearstatcache();
    check(file_get_contents($file) === $expected && fileinode($file) !== $inode, 'the file was replaced by a rename, not rewritten');
    check(glob("$s->dir/.*.tmp") === [], 'no temporary file is left');
    check(rules_in($s, 'waiting') === [] && count(rules_in($s, 'published')) === 5, 'the rules are published');
    check(get($s->api("act=chklib&builddate=261201"))->body === 'shouldupdate=1;addatabase=' . $s->url("/checknew.php?act=getlib&v=$today") . ';',
        'Kestrevo is told of the new database');
    $r = $alice->get('/admin/?p=version&id=' . $v[1]['id']);
    check(str_contains($r->body, '新增 5 条,删除 0 条') && str_contains($r->body, '<ins>+ 广告||||0|0|12|12</ins>'),
        'the version page shows what changed');

    // Nothing waits: nothing to publish.
    $alice->get('/admin/?p=publish');
    $alice->post(['do' => 'publish']);
    check(version_count($s) === 2 && str_contains($alice->get('/admin/?p=publish')->body, '没有等待发布的规则'),
        'with nothing waiting, nothing is published');

    // Today's date is used: the next free day, and the maintainer is told.
    accept($alice, $dup2, ['offset_y' => '9']);
    $alice->get('/admin/?p=report&id=' . report_id($edited));
    $alice->post(['do' => 'undo', 'id' => report_id($edited)]);
    check(rules_in($s, 'withdraw') === ['今日热点新闻推荐|NewsAdWnd|400*300|news.exe|0|1|20|8'],
        'undoing a published acceptance withdraws its rule at the next publication');
    $alice->get('/admin/?p=publish');
    $alice->post(['do' => 'publish']);
    $tomorrow = Kestrevo\next_build_date($today, $today)[0];
    $r = $alice->get('/admin/?p=versions');
    check(str_contains($r->body, "今天的日期 $today 已被使用,所以使用下一个空闲日期 $tomorrow"), "today's date taken: the next free day, said so");
    $third = (string)$s->db()->query('SELECT content FROM versions ORDER BY id DESC LIMIT 1')->fetchColumn();
    check(str_starts_with($third, "$tomorrow\r\n") && !str_contains($third, 'news.exe|0|1|20|8')
        && str_contains($third, 'news.exe|0|1|20|9'), 'the withdrawn rule is out, the new one in');

    // ---- Rollback: an old version's rules under a new date -----------------------------------------
    $first = (int)$v[0]['id'];
    $alice->post(['do' => 'rollback', 'id' => (string)$first]);
    $last = $s->db()->query('SELECT * FROM versions ORDER BY id DESC LIMIT 1')->fetch(PDO::FETCH_ASSOC);
    $after = Kestrevo\next_build_date($tomorrow, $today)[0];
    check((int)$last['build_date'] === $after && $last['content'] === "$after\r\nAd|Cls|||0|0|0|0\r\n"
        && $last['published_by'] === 'alice' && str_contains($last['note'], '回滚到 261201'),
        'a rollback republishes the old rules under a new, later date');
    check(file_get_contents($file) === $last['content'], 'the file follows');
    check(get($s->api("act=chklib&builddate=$tomorrow"))->body === 'shouldupdate=1;addatabase=' . $s->url("/checknew.php?act=getlib&v=$after") . ';',
        'so every client that had the newer version takes it');
    check(rules_in($s, 'published') === [] && count(rules_in($s, 'removed')) === 6, 'the rules it took out are marked so');

    // ---- A database Kestrevo would refuse is never published ---------------------------------------
    $bytes = (string)$last['content'];
    // A current database just under the limit (213 bytes a line), which one more rule takes over it.
    $line = str_pad('很长的规则', 200, 'x') . "||||0|0|0|0\r\n";
    $big = str_repeat($line, intdiv(Kestrevo\MAX_DATABASE_BYTES - 100, strlen($line)));
    $s->db()->prepare("UPDATE versions SET content = ? WHERE id = ?")->execute(["$after\r\n" . $big, $last['id']]);
    $alice->get('/admin/?p=report&id=' . report_id($edited));
    accept($alice, $edited, ['caption' => str_pad('今日热点新闻推荐', 400, 'y')]);
    $alice->get('/admin/?p=publish');
    $alice->post(['do' => 'publish']);
    check(version_count($s) === 4 && str_contains($alice->get('/admin/?p=publish')->body, '未通过 Kestrevo 的检查(cut)'),
        'a database over the size limit is refused, with the reason');
    check(file_get_contents($file) === $bytes, 'and the file stays as it was');

    // ---- Sign-out ----------------------------------------------------------------------------------
    $alice->get('/admin/');
    $old = $alice->cookies['kv_session'];
    $r = $alice->post(['do' => 'signout']);
    check($r->status === 303 && !isset($alice->cookies['kv_session']), 'signed out: the cookie is cleared');
    $replay = new Browser($s);
    $replay->cookies['kv_session'] = $old;
    check(str_contains($replay->get('/admin/?p=queue')->body, '维护人员登录'), 'and the old session is gone on the server too');

    // A new password ends the sessions of the old one.
    $bob = new Browser($s);
    $bob->signIn('bob', PASSWORD);
    $s->cli('account.php', ['passwd', 'bob'], "another password 2\n");
    check(str_contains($bob->get('/admin/?p=queue')->body, '维护人员登录'), "a new password ends the account's sessions");
    [$rc] = $s->cli('account.php', ['delete', 'bob']);
    check($rc === 0 && !str_contains($s->cli('account.php', ['list'])[1], 'bob'), 'an account can be deleted');
} finally {
    $s->stop();
}

finish();

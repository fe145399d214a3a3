<?php
// Downloads of the database while it is being replaced, many at once: every answer must carry
// the length of its own body and one whole version, and the server must live through it.
//   1. the database file replaced by rename, over and over (how a publication writes it);
//   2. the file rewritten in place, as a careless operator would (the server must survive,
//      though such a body may be torn: which is why publishing only renames);
//   3. publications from the console's code, back to back (served from the database);
//   4. a new SQLite database whose first requests come together.
// Prints the figures and "N passed, N failed".
//   KV_TEST_DB=sqlite|pgsql php tests/service/RaceTest.php
declare(strict_types=1);

require __DIR__ . '/lib.php';

const CLIENTS = 8;
define('DOWNLOADS_PER_CLIENT', (int)(getenv('KV_RACE_DOWNLOADS') ?: 250));

// ---- Child processes: a downloader, a file writer, a publisher ------------------------------
if (($argv[1] ?? '') === '--download') {
    // URL, count, then the files of the bodies that may come (none: any body, by its hash).
    [, , $url, $n] = $argv;
    $allowed = array_map('file_get_contents', array_slice($argv, 4));
    $out = ['downloads' => 0, 'unanswered' => 0, 'failed' => 0, 'length' => 0, 'foreign' => 0, 'bodies' => [],
        'refusals' => []];
    for ($i = 0; $i < (int)$n; $i++) {
        $r = get($url);
        $out['downloads']++;
        if ($r->status === 0) {
            $out['unanswered']++;
            continue;
        }
        if ($r->status !== 200) {
            $out['failed']++;
            $why = $r->status . ' ' . substr($r->body, 0, 80);
            $out['refusals'][$why] = ($out['refusals'][$why] ?? 0) + 1;
            continue;
        }
        if ($r->header('Content-Length') !== (string)strlen($r->body)) {
            $out['length']++;
        }
        if ($allowed && !in_array($r->body, $allowed, true)) {
            $out['foreign']++;
        }
        if (!$allowed) {
            $h = sha1($r->body);
            $out['bodies'][$h] = ($out['bodies'][$h] ?? 0) + 1;
        }
    }
    echo json_encode($out), "\n";
    exit(0);
}
if (($argv[1] ?? '') === '--write') {
    // FILE, how (rename|inplace), STOPFILE, then the bodies to write in turn.
    [, , $file, $how, $stop] = $argv;
    $bodies = array_map('file_get_contents', array_slice($argv, 5));
    $writes = 0;
    while (!file_exists($stop)) {
        $bytes = $bodies[$writes % count($bodies)];
        if ($how === 'rename') {
            file_put_contents("$file.new", $bytes);
            rename("$file.new", $file);
        } else {
            $h = fopen($file, 'w');
            fwrite($h, substr($bytes, 0, intdiv(strlen($bytes), 2)));
            fflush($h);
            usleep(200);
            fwrite($h, substr($bytes, intdiv(strlen($bytes), 2)));
            fclose($h);
        }
        $writes++;
    }
    echo $writes, "\n";
    exit(0);
}
if (($argv[1] ?? '') === '--publish') {
    // SETTINGS FILE, STOPFILE: accept a rule and publish it, again and again.
    putenv('KESTREVO_SERVICE_CONFIG=' . $argv[2]);
    $config = Kestrevo\load_config();
    $db = Kestrevo\open_db($config);
    $n = 0;
    while (!file_exists($argv[3])) {
        $n++;
        Kestrevo\query($db, "INSERT INTO rules (caption, class_name, size, proc_name, force_terminate, mouse_clk, offset_x,
            offset_y, state, accepted_by, accepted_at) VALUES (?, 'RaceWnd', '', '', 0, 0, 0, 0, 'waiting', 'race', '')",
            [str_repeat("第 $n 条竞争规则 ", 1 + $n % 7)]);
        Kestrevo\publish($db, $config, 'race');
    }
    echo $n, "\n";
    exit(0);
}

// ---- The test ---------------------------------------------------------------------------------

function database(int $date, int $rules): string
{
    $out = "$date\r\n";
    for ($i = 0; $i < $rules; $i++) {
        $out .= "竞争测试规则 $date 第 $i 条|RaceWnd$i|400*300|race$i.exe|0|0|12|12\r\n";
    }
    return $out;
}

/**
 * Runs the downloaders against $url while $background runs; returns their summed results.
 * What the children write to their error output goes to $errors (passing our own STDERR
 * would have PHP move that file's offset back to its start, under our output).
 */
function race(string $url, array $allowedFiles, array $background, string $stop): array
{
    $errors = dirname($stop) . '/children.log';
    $bg = proc_open($background, [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['file', $errors, 'a']], $bgPipes);
    $clients = [];
    $start = microtime(true);
    for ($i = 0; $i < CLIENTS; $i++) {
        $clients[] = proc_open(array_merge([PHP_BINARY, __FILE__, '--download', $url, (string)DOWNLOADS_PER_CLIENT], $allowedFiles),
            [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['file', $errors, 'a']], $pipes);
        $outs[] = $pipes[1];
    }
    $sum = ['downloads' => 0, 'unanswered' => 0, 'failed' => 0, 'length' => 0, 'foreign' => 0, 'bodies' => [],
        'refusals' => []];
    foreach ($clients as $i => $c) {
        $r = json_decode((string)stream_get_contents($outs[$i]), true) ?? ['unanswered' => DOWNLOADS_PER_CLIENT];
        proc_close($c);
        foreach (['downloads', 'unanswered', 'failed', 'length', 'foreign'] as $k) {
            $sum[$k] += $r[$k] ?? 0;
        }
        foreach (['bodies', 'refusals'] as $k) {
            foreach ($r[$k] ?? [] as $what => $n) {
                $sum[$k][$what] = ($sum[$k][$what] ?? 0) + $n;
            }
        }
    }
    $sum['seconds'] = microtime(true) - $start;
    touch($stop);
    $sum['writes'] = (int)stream_get_contents($bgPipes[1]);
    proc_close($bg);
    unlink($stop);
    echo (string)@file_get_contents($errors);
    @unlink($errors);
    return $sum;
}

function report_figures(string $what, array $r): void
{
    printf("  %s: %d downloads in %.1f s against %d replacements; %d unanswered, %d refused, %d with another body's length, "
        . "%d not a whole version\n", $what, $r['downloads'], $r['seconds'], $r['writes'], $r['unanswered'], $r['failed'],
        $r['length'], $r['foreign']);
    foreach ($r['refusals'] as $why => $n) {
        printf("    refused %d times: %s\n", $n, trim($why));
    }
}

// A new SQLite database: the first request turns it to WAL, which needs the file to itself.
// SQLite refuses that switch at once, with no wait, while another connection holds a lock:
// another first request creating the tables, here a transaction held for 300 ms.
if ((getenv('KV_TEST_DB') ?: 'sqlite') === 'sqlite') {
    $dir = temp_dir('race');
    $file = "$dir/new.sqlite";
    $holder = new PDO("sqlite:$file", null, null, [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    $holder->exec('BEGIN IMMEDIATE');
    $opener = proc_open([PHP_BINARY, '-r', 'require $argv[1]; try { Kestrevo\open_db(["dsn" => "sqlite:" . $argv[2],
        "db_user" => "", "db_password" => "", "db_busy_timeout_ms" => "2000"]); echo "opened"; }
        catch (Throwable $e) { echo $e->getMessage(); }', ROOT . '/service/src/Service.php', $file],
        [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    usleep(300000);
    $holder->exec('COMMIT');
    $said = stream_get_contents($pipes[1]) . stream_get_contents($pipes[2]);
    proc_close($opener);
    $mode = (new PDO("sqlite:$file"))->query('PRAGMA journal_mode')->fetchColumn();
    check($said === 'opened' && $mode === 'wal',
        "a new database opened while another connection holds a lock waits for it, then is made (got \"$said\", $mode)");
    remove_tree($dir);
}

$s = new Service([], database(261201, 40), 8);
try {
    $a = database(261201, 40);
    $b = database(261202, 400);
    file_put_contents("$s->dir/a.txt", $a);
    file_put_contents("$s->dir/b.txt", $b);
    $file = "$s->dir/PublicData.txt";
    $stop = "$s->dir/stop";
    $url = $s->api('act=getlib');

    $r = race($url, ["$s->dir/a.txt", "$s->dir/b.txt"],
        [PHP_BINARY, __FILE__, '--write', $file, 'rename', $stop, "$s->dir/a.txt", "$s->dir/b.txt"], $stop);
    report_figures('file replaced by rename', $r);
    check($r['writes'] > 10, 'the file was replaced again and again');
    check($r['unanswered'] === 0 && $r['failed'] === 0 && $r['length'] === 0 && $r['foreign'] === 0,
        'every download is one whole version with its own length');
    check($s->running(), 'the server lives');

    $r = race($url, [], [PHP_BINARY, __FILE__, '--write', $file, 'inplace', $stop, "$s->dir/a.txt", "$s->dir/b.txt"], $stop);
    report_figures('file rewritten in place', $r);
    check($r['writes'] > 10, 'the file was rewritten again and again');
    // A torn file without its date line is refused (500); what is sent carries its own length.
    check($r['unanswered'] === 0 && $r['length'] === 0 && $s->running(),
        'a file rewritten in place under the downloads does not bring the server down');

    file_put_contents($file, $a);
    $r = race($url, [], [PHP_BINARY, __FILE__, '--publish', "$s->dir/service.ini", $stop], $stop);
    report_figures('publications', $r);
    $versions = [];
    foreach ($s->db()->query('SELECT content FROM versions') as $row) {
        $versions[sha1($row['content'])] = $row['content'];
    }
    $foreign = array_diff_key($r['bodies'], $versions);
    $bad = array_filter($versions, fn($v) => Kestrevo\check_database($v) !== 'ok');
    check($r['writes'] > 10 && count($r['bodies']) > 2, 'many versions were published and downloaded: ' . count($r['bodies']));
    check($r['unanswered'] === 0 && $r['failed'] === 0 && $r['length'] === 0 && $foreign === [] && $bad === [],
        'every download is one published version, whole, with its own length');
} finally {
    $s->stop();
}

finish();

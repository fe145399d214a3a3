<?php
// What the service tests share: checks and their count, the service under test with a fresh
// database (SQLite, or a new database on the PostgreSQL server that run.sh started), HTTP
// requests with the headers and cookies a test needs.
//
// The service runs under PHP's built-in server on a free loopback port, or, when
// KV_SERVICE_URL is set, is the server there (PHP-FPM behind nginx, started by run.sh), whose
// settings file is KV_SERVICE_DIR/service.ini and whose PHP log is KV_SERVICE_LOG.
// KV_TEST_DB is "sqlite" (the default) or "pgsql" (with KV_PG_PORT and KV_PG_USER).
declare(strict_types=1);

const ROOT = __DIR__ . '/../..';
const TEST_SECRET = 'kestrevo-test-secret-0123456789';

require_once ROOT . '/service/src/Service.php';

final class Count
{
    public static int $passed = 0;
    public static int $failed = 0;
}

function check(bool $ok, string $what): bool
{
    if ($ok) {
        Count::$passed++;
    } else {
        Count::$failed++;
        echo "FAILED: $what\n";
    }
    return $ok;
}

function finish(bool $database = true): never
{
    echo basename($_SERVER['SCRIPT_NAME'], '.php') . ($database ? ' (' . (getenv('KV_TEST_DB') ?: 'sqlite') . ')' : '') . ': ';
    echo Count::$passed . ' passed, ' . Count::$failed . " failed\n";
    exit(Count::$failed === 0 ? 0 : 1);
}

function temp_dir(string $what): string
{
    $dir = sys_get_temp_dir() . "/kv_{$what}_" . getmypid() . '_' . bin2hex(random_bytes(4));
    mkdir($dir, 0755);
    return $dir;
}

function remove_tree(string $dir): void
{
    if (!is_dir($dir)) {
        return;
    }
    foreach (new RecursiveIteratorIterator(new RecursiveDirectoryIterator($dir, FilesystemIterator::SKIP_DOTS),
        RecursiveIteratorIterator::CHILD_FIRST) as $f) {
        $f->isDir() ? rmdir((string)$f) : unlink((string)$f);
    }
    rmdir($dir);
}

function free_port(): int
{
    $probe = stream_socket_server('tcp://127.0.0.1:0');
    $port = (int)substr(strrchr(stream_socket_get_name($probe, false), ':'), 1);
    fclose($probe);
    return $port;
}

/** A fresh, empty database: [dsn, user]. */
function fresh_database(string $dir): array
{
    if ((getenv('KV_TEST_DB') ?: 'sqlite') === 'pgsql') {
        $host = '127.0.0.1;port=' . (getenv('KV_PG_PORT') ?: '5432');
        $user = getenv('KV_PG_USER') ?: 'kestrevo';
        $name = 'kv_' . bin2hex(random_bytes(6));
        (new PDO("pgsql:host=$host;dbname=postgres", $user))->exec("CREATE DATABASE $name");
        return ["pgsql:host=$host;dbname=$name", $user];
    }
    static $n = 0;
    $n++;
    return ["sqlite:$dir/reports-" . getmypid() . "-$n.sqlite", ''];
}

/** Writes DIR/service.ini (in one step): the tests' defaults, then $settings (null: left out). */
function write_settings(string $dir, array $settings): void
{
    $c = $settings + [
        'environment' => 'production', 'public_url' => '', 'sender_secret' => TEST_SECRET, 'timezone' => 'UTC',
        'soft_builddate' => '160706', 'soft_version' => '3.01', 'downpage' => 'http://kestrevo.test/dl',
        'whatsnew' => 'new', 'database_file' => 'PublicData.txt', 'database_url' => '',
        'ruleinfo_max' => '4096', 'reports_per_sender_hour' => '1000',
    ];
    $ini = '';
    foreach ($c as $k => $v) {
        if ($v !== null) {
            $ini .= "$k = \"$v\"\n";
        }
    }
    file_put_contents("$dir/service.ini.tmp", $ini);
    rename("$dir/service.ini.tmp", "$dir/service.ini");
}

final class Response
{
    public function __construct(public int $status, public array $headers, public string $body, public float $seconds) {}

    /** The first value of a header, by name in any case. */
    public function header(string $name): ?string
    {
        foreach ($this->headers as $h) {
            if (stripos($h, "$name:") === 0) {
                return trim(substr($h, strlen($name) + 1));
            }
        }
        return null;
    }

    public function all(string $name): array
    {
        $out = [];
        foreach ($this->headers as $h) {
            if (stripos($h, "$name:") === 0) {
                $out[] = trim(substr($h, strlen($name) + 1));
            }
        }
        return $out;
    }
}

/** One HTTP request; $headers are "Name: value" lines, $form a POST body's fields. */
function http(string $method, string $url, array $headers = [], ?array $form = null, float $timeout = 10): Response
{
    $options = ['method' => $method, 'timeout' => $timeout, 'ignore_errors' => true, 'follow_location' => 0,
        'protocol_version' => 1.0];
    if ($form !== null) {
        $options['content'] = http_build_query($form);
        $headers[] = 'Content-Type: application/x-www-form-urlencoded';
    }
    if ($headers) {
        $options['header'] = implode("\r\n", $headers);
    }
    $start = microtime(true);
    $body = @file_get_contents($url, false, stream_context_create(['http' => $options]));
    $seconds = microtime(true) - $start;
    $status = 0;
    $lines = [];
    foreach ($http_response_header ?? [] as $line) {
        if (preg_match('~^HTTP/\S+ (\d{3})~', $line, $m)) {
            $status = (int)$m[1];
            $lines = [];
        } else {
            $lines[] = $line;
        }
    }
    return new Response($status, $lines, $body === false ? '' : $body, $seconds);
}

function get(string $url, array $headers = []): Response
{
    return http('GET', $url, $headers);
}

/** The rule report text Kestrevo sends for these fields. */
function report_text(string $caption, string $class = '', string $size = '', bool $kill = false, string $proc = '',
    bool $click = false, string $x = '12', string $y = '12'): string
{
    return "窗口标题:$caption 类名:$class 宽高:$size 是否强制关闭进程:" . ($kill ? '1' : '0') . " 进程名:$proc "
        . '是否模拟鼠标点击关闭按钮:' . ($click ? '1' : '0') . " 鼠标X:$x Y:$y";
}

/** The service under test, with its own settings and a fresh database. */
final class Service
{
    public string $dir;
    public string $base = '';
    public string $dsn;
    public string $dbUser;
    public array $settings = [];
    private $proc = null;
    private string $logFile;
    private int $logStart = 0;
    private bool $external;

    /**
     * $settings override the test defaults; $database is the database file's bytes (null:
     * none). $workers > 0 runs the built-in server with that many worker processes.
     */
    public function __construct(array $settings = [], ?string $database = "261201\r\nAd|Cls|||0|0|0|0\r\n", int $workers = 0)
    {
        $this->external = getenv('KV_SERVICE_URL') !== false;
        if ($this->external) {
            $this->dir = getenv('KV_SERVICE_DIR');
            $this->base = rtrim(getenv('KV_SERVICE_URL'), '/');
            $this->logFile = getenv('KV_SERVICE_LOG');
            clearstatcache();
            $this->logStart = is_file($this->logFile) ? filesize($this->logFile) : 0;
            foreach (glob($this->dir . '/{,.}*.{txt,tmp}', GLOB_BRACE) ?: [] as $f) {
                unlink($f);
            }
        } else {
            $this->dir = temp_dir('service');
            $this->logFile = $this->dir . '/php.log';
        }
        [$this->dsn, $this->dbUser] = fresh_database($this->dir);
        if ($database !== null) {
            file_put_contents($this->dir . '/PublicData.txt', $database);
        }
        $this->configure($settings);
        if (!$this->external) {
            $this->startBuiltIn($workers);
        }
    }

    public function isExternal(): bool
    {
        return $this->external;
    }

    /** Rewrites the settings file: test defaults, then $settings (null removes a setting). */
    public function configure(array $settings = []): void
    {
        $this->settings = $settings;
        write_settings($this->dir, $settings + [
            'public_url' => $this->base, 'dsn' => $this->dsn, 'db_user' => $this->dbUser,
        ]);
    }

    private function startBuiltIn(int $workers): void
    {
        for ($attempt = 0; $attempt < 5; $attempt++) {
            // The system picks a free port; if another program takes it before PHP binds it,
            // PHP exits at once and the next attempt picks another.
            $port = free_port();
            $this->base = "http://127.0.0.1:$port";
            $this->configure($this->settings);
            $env = getenv();
            $env['KESTREVO_SERVICE_CONFIG'] = $this->dir . '/service.ini';
            if ($workers > 0) {
                $env['PHP_CLI_SERVER_WORKERS'] = (string)$workers;
            }
            $this->proc = proc_open([PHP_BINARY, '-S', "127.0.0.1:$port", '-t', ROOT . '/service/public'],
                [0 => ['file', '/dev/null', 'r'], 1 => ['file', $this->logFile, 'a'], 2 => ['file', $this->logFile, 'a']],
                $pipes, null, $env);
            for ($i = 0; $i < 100; $i++) {
                if (!$this->running()) {
                    break;
                }
                if (get($this->base . '/index.php')->status === 200) {
                    return;
                }
                usleep(50000);
            }
            $this->stopServer();
        }
        fwrite(STDERR, "the service did not come up:\n" . @file_get_contents($this->logFile));
        exit(1);
    }

    /** True while the server runs (the external server is not ours to watch). */
    public function running(): bool
    {
        return $this->external || ($this->proc !== null && proc_get_status($this->proc)['running']);
    }

    public function url(string $path): string
    {
        return $this->base . $path;
    }

    public function api(string $query): string
    {
        return $this->base . '/checknew.php?' . $query;
    }

    /** A report from this test's own address, or from $from behind a trusted proxy. */
    public function report(string $text, ?string $from = null): Response
    {
        return get($this->api('act=uploadrule&ruleinfo=' . urlencode($text)), $from === null ? [] : ["X-Forwarded-For: $from"]);
    }

    /** The service's database, opened as the service opens it (its tables made if need be). */
    public function db(): PDO
    {
        return Kestrevo\open_db($this->config());
    }

    /** What the service logged since it started. */
    public function log(): string
    {
        clearstatcache();
        $all = (string)@file_get_contents($this->logFile);
        return substr($all, $this->logStart);
    }

    /** Runs one of service/bin/*.php with this service's settings: [exit code, stdout, stderr]. */
    public function cli(string $script, array $args = [], string $stdin = ''): array
    {
        $env = getenv();
        $env['KESTREVO_SERVICE_CONFIG'] = $this->dir . '/service.ini';
        $proc = proc_open(array_merge([PHP_BINARY, ROOT . "/service/bin/$script"], $args),
            [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, null, $env);
        fwrite($pipes[0], $stdin);
        fclose($pipes[0]);
        $out = stream_get_contents($pipes[1]);
        $err = stream_get_contents($pipes[2]);
        fclose($pipes[1]);
        fclose($pipes[2]);
        return [proc_close($proc), $out, $err];
    }

    public function config(): array
    {
        putenv('KESTREVO_SERVICE_CONFIG=' . $this->dir . '/service.ini');
        return Kestrevo\load_config();
    }

    private function stopServer(): void
    {
        if ($this->proc !== null) {
            proc_terminate($this->proc);
            proc_close($this->proc);
            $this->proc = null;
        }
    }

    public function stop(): void
    {
        $this->stopServer();
        if (!$this->external) {
            remove_tree($this->dir);
        }
    }
}

/** A client that keeps cookies, as a browser does (without running anything). */
final class Browser
{
    public array $cookies = [];
    public ?Response $last = null;
    private string $token = '';

    public function __construct(private Service $service, private array $headers = []) {}

    public function request(string $method, string $path, ?array $form = null, array $headers = []): Response
    {
        $h = array_merge($this->headers, $headers);
        if ($this->cookies) {
            $h[] = 'Cookie: ' . implode('; ', array_map(fn($k, $v) => "$k=$v", array_keys($this->cookies), $this->cookies));
        }
        $r = http($method, $this->service->url($path), $h, $form);
        foreach ($r->all('Set-Cookie') as $cookie) {
            [$pair] = explode(';', $cookie, 2);
            [$name, $value] = explode('=', $pair, 2) + [1 => ''];
            if ($value === '' || stripos($cookie, 'expires=Thu, 01 Jan 1970') !== false || preg_match('/Max-Age=0\b/i', $cookie)) {
                unset($this->cookies[$name]);
            } else {
                $this->cookies[$name] = $value;
            }
        }
        if (preg_match('/name="csrf" value="([0-9a-f]+)"/', $r->body, $m)) {
            $this->token = $m[1];
        }
        return $this->last = $r;
    }

    public function get(string $path): Response
    {
        return $this->request('GET', $path);
    }

    /** Sends a form with the CSRF token of the last page (unless the form names its own). */
    public function post(array $form, string $path = '/admin/'): Response
    {
        if (!array_key_exists('csrf', $form)) {
            $form['csrf'] = $this->csrf();
        }
        return $this->request('POST', $path, $form);
    }

    /** The CSRF token of the last page that had a form. */
    public function csrf(): string
    {
        return $this->token;
    }

    public function signIn(string $name, string $password): Response
    {
        $this->get('/admin/');
        return $this->post(['do' => 'signin', 'name' => $name, 'password' => $password]);
    }
}

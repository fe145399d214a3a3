<?php
// The service's settings, and what follows from them for one request: the public address the
// answers name, the client's address (behind a trusted proxy only), whether the request came
// over https, and the sender a report is counted for.
declare(strict_types=1);

namespace Kestrevo;

/** A setting is missing or wrong: the operator has to fix the settings file. */
final class ConfigError extends \RuntimeException {}

const DEFAULTS = [
    'environment' => 'production',
    'public_url' => '',
    'trusted_proxies' => '',
    'sender_secret' => '',
    'timezone' => 'UTC',
    'soft_builddate' => '0',
    'soft_version' => '',
    'downpage' => '',
    'whatsnew' => '',
    'database_file' => '',
    'database_url' => '',
    'dsn' => 'sqlite:../var/reports.sqlite',
    'db_user' => '',
    'db_password' => '',
    'db_busy_timeout_ms' => '2000',
    'ruleinfo_max' => '4096',
    'reports_per_sender_hour' => '30',
    'auto_accept_senders' => '0',
    'auto_publish_hours' => '0',
    'signin_max_failures' => '5',
    'signin_lock_minutes' => '15',
    'session_idle_minutes' => '120',
    'session_hours' => '12',
];

// Used only in development, so that a checkout answers without any set-up.
const DEVELOPMENT_SECRET = 'kestrevo-development-only';

/** The settings, with relative paths resolved against the settings file's folder. */
function load_config(): array
{
    $path = getenv('KESTREVO_SERVICE_CONFIG') ?: dirname(__DIR__) . '/config/service.ini';
    $ini = @parse_ini_file($path, false, INI_SCANNER_RAW);
    if ($ini === false) {
        throw new ConfigError("cannot read the settings file $path");
    }
    $config = array_map('strval', $ini) + DEFAULTS;
    if (!in_array($config['environment'], ['production', 'development'], true)) {
        throw new ConfigError('environment must be "production" or "development"');
    }
    $dir = dirname($path);
    $config['database_file'] = resolve_path($dir, $config['database_file']);
    if (str_starts_with($config['dsn'], 'sqlite:')) {
        $file = substr($config['dsn'], 7);
        if ($file !== ':memory:') {
            $config['dsn'] = 'sqlite:' . resolve_path($dir, $file);
        }
    }
    try {
        new \DateTimeZone($config['timezone']);
    } catch (\Exception $e) {
        throw new ConfigError('timezone is not a known time zone: ' . $config['timezone']);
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

function setting_int(array $config, string $name): int
{
    $value = trim($config[$name] ?? DEFAULTS[$name] ?? '');
    if (!preg_match('/^[0-9]{1,9}$/', $value)) {
        throw new ConfigError("$name must be a whole number");
    }
    return (int)$value;
}

function is_development(array $config): bool
{
    return $config['environment'] === 'development';
}

/** True when the request came from one of the configured proxies. */
function from_trusted_proxy(array $config, array $server): bool
{
    $peer = (string)($server['REMOTE_ADDR'] ?? '');
    return $peer !== '' && in_array($peer, trusted_proxies($config), true);
}

function trusted_proxies(array $config): array
{
    return array_values(array_filter(array_map('trim', explode(',', $config['trusted_proxies']))));
}

/**
 * The address of the client. Behind a configured proxy it is the nearest address in
 * X-Forwarded-For that is not one of the proxies; anyone else's X-Forwarded-For is ignored,
 * since a client can write whatever it likes there.
 */
function client_address(array $config, array $server): string
{
    $peer = (string)($server['REMOTE_ADDR'] ?? '');
    if (!from_trusted_proxy($config, $server) || empty($server['HTTP_X_FORWARDED_FOR'])) {
        return $peer;
    }
    $proxies = trusted_proxies($config);
    $address = $peer;
    $hops = array_reverse(array_map('trim', explode(',', (string)$server['HTTP_X_FORWARDED_FOR'])));
    foreach ($hops as $hop) {
        if (filter_var($hop, FILTER_VALIDATE_IP) === false) {
            break;  // written before our proxy saw the request: not to be believed
        }
        $address = $hop;
        if (!in_array($hop, $proxies, true)) {
            break;
        }
    }
    return $address;
}

function request_is_https(array $config, array $server): bool
{
    if (!empty($server['HTTPS']) && $server['HTTPS'] !== 'off') {
        return true;
    }
    if (from_trusted_proxy($config, $server) && isset($server['HTTP_X_FORWARDED_PROTO'])) {
        $proto = strtolower(trim(explode(',', (string)$server['HTTP_X_FORWARDED_PROTO'])[0]));
        return $proto === 'https';
    }
    return false;
}

/**
 * The service's address as clients reach it, without a trailing "/". Outside development it
 * is the configured public_url: the request's Host header is whatever the client sent.
 * In development it is the address the server itself listens on.
 */
function public_base(array $config, array $server): string
{
    if ($config['public_url'] !== '') {
        if (!preg_match('~^https?://[^\s/?#]+(/[^\s?#]*)?$~i', $config['public_url'])) {
            throw new ConfigError('public_url must be an http:// or https:// address without query');
        }
        return rtrim($config['public_url'], '/');
    }
    if (!is_development($config)) {
        throw new ConfigError('public_url is not set; it is required outside development');
    }
    $host = (string)($server['SERVER_NAME'] ?? '127.0.0.1');
    if (!preg_match('/^[A-Za-z0-9.\-:]+$/', $host)) {
        $host = '127.0.0.1';
    }
    if (str_contains($host, ':')) {
        $host = "[$host]";
    }
    $https = request_is_https($config, $server);
    $port = (int)($server['SERVER_PORT'] ?? 0);
    if ($port > 0 && $port !== ($https ? 443 : 80)) {
        $host .= ":$port";
    }
    $path = rtrim(str_replace('\\', '/', dirname((string)($server['SCRIPT_NAME'] ?? '/checknew.php'))), '/');
    return ($https ? 'https' : 'http') . '://' . $host . $path;
}

/** A sender: the client's address under the secret, so the address itself is never stored. */
function sender_id(array $config, string $address): string
{
    return hash_hmac('sha256', $address, sender_secret($config));
}

function sender_secret(array $config): string
{
    $secret = $config['sender_secret'];
    if ($secret === '') {
        if (!is_development($config)) {
            throw new ConfigError('sender_secret is not set; it is required outside development');
        }
        return DEVELOPMENT_SECRET;
    }
    if (strlen($secret) < 16) {
        throw new ConfigError('sender_secret must be at least 16 characters long');
    }
    return $secret;
}

function now_utc(): string
{
    return gmdate('Y-m-d H:i:s');
}

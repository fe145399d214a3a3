<?php
// Maintainers' accounts (passwords hashed with password_hash), sign-in sessions and the
// limit on failed sign-ins. Sessions and limits live in the database, so that several front
// ends share them.
declare(strict_types=1);

namespace Kestrevo;

use PDO;

/** A sign-in that failed: wrong name or password, or too many failures for now. */
final class SignInRefused extends \RuntimeException
{
    public function __construct(string $message, public readonly bool $limited)
    {
        parent::__construct($message);
    }
}

// Checked when the name is unknown, so that an unknown name takes as long as a known one.
const NO_ACCOUNT_HASH = '$2y$10$ZpvdWNhZKXnyZTnCCE5vMOQTGT9nYcCH6V8eUz1MJUkOI1y.1nwEm';
const MIN_PASSWORD_CHARS = 10;

function valid_account_name(string $name): bool
{
    return preg_match('/^[^\s\x00-\x1F\x7F]{1,64}$/u', $name) === 1 && !str_starts_with($name, '(');
}

function add_account(PDO $db, string $name, string $password): void
{
    if (!valid_account_name($name)) {
        throw new Refused('account names are 1 to 64 characters, no spaces or control characters');
    }
    check_password($password);
    tx($db, function (PDO $db) use ($name, $password) {
        if (fetch_value($db, 'SELECT id FROM accounts WHERE name = ?', [$name]) !== null) {
            throw new Refused("the account $name exists already");
        }
        query($db, 'INSERT INTO accounts (name, password_hash, created_at) VALUES (?, ?, ?)',
            [$name, password_hash($password, PASSWORD_DEFAULT), now_utc()]);
    });
}

function set_password(PDO $db, string $name, string $password): void
{
    check_password($password);
    tx($db, function (PDO $db) use ($name, $password) {
        $id = fetch_value($db, 'SELECT id FROM accounts WHERE name = ?', [$name]);
        if ($id === null) {
            throw new Refused("there is no account $name");
        }
        query($db, 'UPDATE accounts SET password_hash = ? WHERE id = ?', [password_hash($password, PASSWORD_DEFAULT), $id]);
        // A new password ends every session of the old one.
        query($db, 'DELETE FROM sessions WHERE account_id = ?', [$id]);
    });
}

function delete_account(PDO $db, string $name): void
{
    tx($db, function (PDO $db) use ($name) {
        $id = fetch_value($db, 'SELECT id FROM accounts WHERE name = ?', [$name]);
        if ($id === null) {
            throw new Refused("there is no account $name");
        }
        query($db, 'DELETE FROM sessions WHERE account_id = ?', [$id]);
        query($db, 'DELETE FROM accounts WHERE id = ?', [$id]);
    });
}

function list_accounts(PDO $db): array
{
    return fetch_all($db, 'SELECT name, created_at FROM accounts ORDER BY name');
}

function check_password(string $password): void
{
    if (char_count($password) < MIN_PASSWORD_CHARS) {
        throw new Refused('a password needs at least ' . MIN_PASSWORD_CHARS . ' characters');
    }
}

/**
 * Signs a maintainer in and returns the new session's token. Failures are counted per
 * account name and per client address in windows of signin_lock_minutes; once either has
 * signin_max_failures, sign-ins are refused until the window ends, right password or not.
 */
function sign_in(PDO $db, array $config, string $name, string $password, string $address): string
{
    $window = max(1, setting_int($config, 'signin_lock_minutes')) * 60;
    $start = intdiv(time(), $window) * $window;
    $keys = [
        hash_hmac('sha256', 'name:' . strtolower($name), sender_secret($config)),
        hash_hmac('sha256', 'address:' . $address, sender_secret($config)),
    ];
    $max = max(1, setting_int($config, 'signin_max_failures'));
    $failures = (int)fetch_value($db, 'SELECT MAX(failures) FROM signin_failures WHERE key_hash IN (?, ?) AND window_start = ?',
        [$keys[0], $keys[1], $start]);
    if ($failures >= $max) {
        $minutes = (int)ceil(($start + $window - time()) / 60);
        throw new SignInRefused("登录失败次数过多,请 $minutes 分钟后再试。", true);
    }
    $account = fetch_one($db, 'SELECT id, password_hash FROM accounts WHERE name = ?', [$name]);
    $ok = password_verify($password, $account['password_hash'] ?? NO_ACCOUNT_HASH) && $account !== null;
    if (!$ok) {
        tx($db, function (PDO $db) use ($keys, $start) {
            foreach ($keys as $key) {
                query($db, 'INSERT INTO signin_failures (key_hash, window_start, failures) VALUES (?, ?, 1)
                    ON CONFLICT (key_hash, window_start) DO UPDATE SET failures = signin_failures.failures + 1', [$key, $start]);
            }
            query($db, 'DELETE FROM signin_failures WHERE window_start < ?', [$start]);
        });
        throw new SignInRefused('用户名或密码错误。', false);
    }
    if (password_needs_rehash($account['password_hash'], PASSWORD_DEFAULT)) {
        query($db, 'UPDATE accounts SET password_hash = ? WHERE id = ?', [password_hash($password, PASSWORD_DEFAULT), $account['id']]);
    }
    $token = bin2hex(random_bytes(32));
    $now = time();
    tx($db, function (PDO $db) use ($config, $token, $account, $now) {
        query($db, 'DELETE FROM sessions WHERE created_at < ? OR seen_at < ?', [
            $now - setting_int($config, 'session_hours') * 3600, $now - setting_int($config, 'session_idle_minutes') * 60,
        ]);
        query($db, 'INSERT INTO sessions (token_hash, account_id, csrf, created_at, seen_at) VALUES (?, ?, ?, ?, ?)',
            [hash('sha256', $token), $account['id'], bin2hex(random_bytes(32)), $now, $now]);
    });
    return $token;
}

/** The signed-in session of a cookie's token (with the account's name), or null. */
function session_for(PDO $db, array $config, string $token): ?array
{
    if (!preg_match('/^[0-9a-f]{64}$/', $token)) {
        return null;
    }
    $hash = hash('sha256', $token);
    $row = fetch_one($db, 'SELECT s.token_hash, s.account_id, s.csrf, s.created_at, s.seen_at, s.flash, a.name
        FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ?', [$hash]);
    if ($row === null) {
        return null;
    }
    $now = time();
    if ($now - (int)$row['created_at'] > setting_int($config, 'session_hours') * 3600
        || $now - (int)$row['seen_at'] > setting_int($config, 'session_idle_minutes') * 60) {
        query($db, 'DELETE FROM sessions WHERE token_hash = ?', [$hash]);
        return null;
    }
    if ($now - (int)$row['seen_at'] >= 60) {
        query($db, 'UPDATE sessions SET seen_at = ? WHERE token_hash = ?', [$now, $hash]);
    }
    return $row;
}

function sign_out(PDO $db, array $session): void
{
    query($db, 'DELETE FROM sessions WHERE token_hash = ?', [$session['token_hash']]);
}

/** Messages shown once, on the page after a form was sent. */
function add_flash(PDO $db, array $session, string $kind, string $text): void
{
    $list = json_decode((string)fetch_value($db, 'SELECT flash FROM sessions WHERE token_hash = ?', [$session['token_hash']]), true) ?: [];
    $list[] = [$kind, $text];
    query($db, 'UPDATE sessions SET flash = ? WHERE token_hash = ?', [json_encode($list, JSON_UNESCAPED_UNICODE), $session['token_hash']]);
}

function take_flash(PDO $db, array $session): array
{
    $list = json_decode((string)$session['flash'], true) ?: [];
    if ($list) {
        query($db, "UPDATE sessions SET flash = '' WHERE token_hash = ?", [$session['token_hash']]);
    }
    return $list;
}

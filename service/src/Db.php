<?php
// The service's database through PDO: SQLite (the embedded default) or PostgreSQL (several
// front ends sharing one database). The SQL here runs on both.
declare(strict_types=1);

namespace Kestrevo;

use PDO;
use PDOException;

/**
 * The database is busy (a lock held longer than the busy time-out) or unreachable: the
 * request is answered with 503 so that clients try again later, instead of waiting.
 */
final class DbBusy extends \RuntimeException {}

const SCHEMA_VERSION = 2;

function open_db(array $config): PDO
{
    $timeoutMs = max(1, setting_int($config, 'db_busy_timeout_ms'));
    $sqlite = str_starts_with($config['dsn'], 'sqlite:');
    if ($sqlite) {
        $dir = dirname(substr($config['dsn'], 7));
        if (!is_dir($dir)) {
            @mkdir($dir, 0770, true);
        }
    }
    $options = [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION, PDO::ATTR_EMULATE_PREPARES => false];
    if (str_starts_with($config['dsn'], 'pgsql:')) {
        // A new PostgreSQL connection costs a server process: each PHP worker keeps its own.
        // PDO rolls back a transaction that a request left open before the next one uses it.
        $options[PDO::ATTR_PERSISTENT] = true;
    }
    if ($sqlite) {
        // PDO's own default is 60 s, far past the client's 5 s time-out.
        $options[PDO::ATTR_TIMEOUT] = (int)ceil($timeoutMs / 1000);
    }
    try {
        $db = new PDO($config['dsn'], $config['db_user'] ?: null, $config['db_password'] ?: null, $options);
        if ($sqlite) {
            $db->exec("PRAGMA busy_timeout = $timeoutMs");
        } elseif ($db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'pgsql') {
            $db->exec("SET lock_timeout = '{$timeoutMs}ms'");
        }
    } catch (PDOException $e) {
        throw new DbBusy('cannot open the database: ' . $e->getMessage(), 0, $e);
    }
    migrate($db);
    return $db;
}

function driver(PDO $db): string
{
    return (string)$db->getAttribute(PDO::ATTR_DRIVER_NAME);
}

/** True for a lock that was not granted in time, or a database that cannot be reached. */
function db_busy(\Throwable $e): bool
{
    if ($e instanceof DbBusy) {
        return true;
    }
    if (!$e instanceof PDOException) {
        return false;
    }
    $state = (string)($e->errorInfo[0] ?? $e->getCode());
    $code = (int)($e->errorInfo[1] ?? 0);
    // PostgreSQL: lock_not_available, deadlock, serialization failure, connection lost.
    if (in_array($state, ['55P03', '40P01', '40001'], true) || str_starts_with($state, '08')) {
        return true;
    }
    // SQLite: SQLITE_BUSY (5) and SQLITE_LOCKED (6), with their extended codes.
    return $state === 'HY000' && in_array($code & 0xFF, [5, 6], true);
}

/**
 * Runs $work in one transaction. SQLite takes its write lock at the start (BEGIN IMMEDIATE):
 * a transaction that only reads first and writes later cannot wait for the lock in WAL mode.
 */
function tx(PDO $db, callable $work): mixed
{
    $sqlite = driver($db) === 'sqlite';
    $sqlite ? $db->exec('BEGIN IMMEDIATE') : $db->beginTransaction();
    try {
        $result = $work($db);
        $sqlite ? $db->exec('COMMIT') : $db->commit();
        return $result;
    } catch (\Throwable $e) {
        try {
            $sqlite ? $db->exec('ROLLBACK') : $db->rollBack();
        } catch (\Throwable $ignored) {
            // The transaction is gone already; the first error is the one to tell.
        }
        throw $e;
    }
}

function query(PDO $db, string $sql, array $args = []): \PDOStatement
{
    $statement = $db->prepare($sql);
    $statement->execute($args);
    return $statement;
}

function fetch_one(PDO $db, string $sql, array $args = []): ?array
{
    $row = query($db, $sql, $args)->fetch(PDO::FETCH_ASSOC);
    return $row === false ? null : $row;
}

function fetch_all(PDO $db, string $sql, array $args = []): array
{
    return query($db, $sql, $args)->fetchAll(PDO::FETCH_ASSOC);
}

function fetch_value(PDO $db, string $sql, array $args = []): mixed
{
    $value = query($db, $sql, $args)->fetchColumn();
    return $value === false ? null : $value;
}

function schema_version(PDO $db): int
{
    $db->exec('CREATE TABLE IF NOT EXISTS kv_meta (name VARCHAR(64) NOT NULL PRIMARY KEY, value TEXT NOT NULL)');
    return (int)(fetch_value($db, "SELECT value FROM kv_meta WHERE name = 'schema'") ?? 0);
}

/**
 * Turns a SQLite database to WAL. The switch needs the file to itself, and while another
 * connection holds a lock (another of the first requests to a new database, making the
 * tables) SQLite refuses it at once, without its busy handler: so it is tried again here,
 * within the busy time-out. Once the file is in WAL mode the statement changes nothing.
 */
function set_wal_mode(PDO $db): void
{
    $deadline = microtime(true) + (int)fetch_value($db, 'PRAGMA busy_timeout') / 1000;
    for (;;) {
        try {
            $db->exec('PRAGMA journal_mode = WAL');
            return;
        } catch (PDOException $e) {
            if (!db_busy($e) || microtime(true) >= $deadline) {
                throw $e;
            }
            usleep(random_int(2000, 10000));
        }
    }
}

function migrate(PDO $db): void
{
    try {
        if ((int)(fetch_value($db, "SELECT value FROM kv_meta WHERE name = 'schema'") ?? 0) >= SCHEMA_VERSION) {
            return;
        }
    } catch (PDOException $e) {
        if (db_busy($e)) {
            throw $e;
        }
        // No kv_meta yet: a new database, or one of the first service, which had reports only.
    }
    $sqlite = driver($db) === 'sqlite';
    if ($sqlite) {
        // Readers never wait for a writer, and a writer waits only for another writer.
        // Persistent, and not allowed inside a transaction.
        set_wal_mode($db);
    }
    tx($db, function (PDO $db) use ($sqlite) {
        if (!$sqlite) {
            // Front ends starting together: one of them creates the tables.
            $db->exec('SELECT pg_advisory_xact_lock(7316001)');
        }
        $from = schema_version($db);
        $id = $sqlite ? 'INTEGER PRIMARY KEY AUTOINCREMENT' : 'BIGSERIAL PRIMARY KEY';
        if ($from < 1) {
            // The table of the first service: the report's hash is the key, so a text of any
            // length is counted without an index over the text itself.
            $db->exec('CREATE TABLE IF NOT EXISTS reports (
                rule_hash CHAR(64) NOT NULL PRIMARY KEY,
                ruleinfo TEXT NOT NULL,
                reports INTEGER NOT NULL,
                first_reported VARCHAR(32) NOT NULL,
                last_reported VARCHAR(32) NOT NULL)');
        }
        if ($from < 2) {
            foreach ([
                'senders INTEGER NOT NULL DEFAULT 0',
                "status VARCHAR(16) NOT NULL DEFAULT 'new'",
                "reason TEXT NOT NULL DEFAULT ''",
                "decided_by VARCHAR(64) NOT NULL DEFAULT ''",
                "decided_at VARCHAR(32) NOT NULL DEFAULT ''",
                'rule_id INTEGER',
                "note TEXT NOT NULL DEFAULT ''",
            ] as $column) {
                $db->exec("ALTER TABLE reports ADD COLUMN $column");
            }
            $db->exec('CREATE INDEX reports_queue ON reports (status, senders)');
            $db->exec('CREATE TABLE report_senders (
                rule_hash CHAR(64) NOT NULL,
                sender CHAR(64) NOT NULL,
                first_seen VARCHAR(32) NOT NULL,
                last_seen VARCHAR(32) NOT NULL,
                PRIMARY KEY (rule_hash, sender))');
            $db->exec('CREATE TABLE sender_hours (
                sender CHAR(64) NOT NULL,
                hour BIGINT NOT NULL,
                reports INTEGER NOT NULL,
                PRIMARY KEY (sender, hour))');
            $db->exec("CREATE TABLE rules (
                id $id,
                caption TEXT NOT NULL,
                class_name TEXT NOT NULL,
                size TEXT NOT NULL,
                proc_name TEXT NOT NULL,
                force_terminate INTEGER NOT NULL,
                mouse_clk INTEGER NOT NULL,
                offset_x INTEGER NOT NULL,
                offset_y INTEGER NOT NULL,
                rule_hash CHAR(64),
                state VARCHAR(16) NOT NULL,
                accepted_by VARCHAR(64) NOT NULL,
                accepted_at VARCHAR(32) NOT NULL,
                version_id INTEGER)");
            $db->exec("CREATE TABLE versions (
                id $id,
                build_date INTEGER NOT NULL UNIQUE,
                content TEXT NOT NULL,
                rule_count INTEGER NOT NULL,
                published_by VARCHAR(64) NOT NULL,
                published_at VARCHAR(32) NOT NULL,
                note TEXT NOT NULL)");
            $db->exec("CREATE TABLE accounts (
                id $id,
                name VARCHAR(64) NOT NULL UNIQUE,
                password_hash VARCHAR(255) NOT NULL,
                created_at VARCHAR(32) NOT NULL)");
            $db->exec("CREATE TABLE sessions (
                token_hash CHAR(64) NOT NULL PRIMARY KEY,
                account_id INTEGER NOT NULL,
                csrf CHAR(64) NOT NULL,
                created_at BIGINT NOT NULL,
                seen_at BIGINT NOT NULL,
                flash TEXT NOT NULL DEFAULT '')");
            $db->exec('CREATE TABLE signin_failures (
                key_hash CHAR(64) NOT NULL,
                window_start BIGINT NOT NULL,
                failures INTEGER NOT NULL,
                PRIMARY KEY (key_hash, window_start))');
        }
        query($db, "DELETE FROM kv_meta WHERE name = 'schema'");
        query($db, "INSERT INTO kv_meta (name, value) VALUES ('schema', ?)", [(string)SCHEMA_VERSION]);
    });
}

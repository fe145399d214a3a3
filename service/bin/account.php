<?php
// Maintainers' accounts of the console. The first account comes from here.
//   php service/bin/account.php add NAME       asks for the password (twice at a terminal)
//   php service/bin/account.php passwd NAME    a new password; ends the account's sessions
//   php service/bin/account.php delete NAME
//   php service/bin/account.php list
// Without a terminal the password is the first line of standard input.
declare(strict_types=1);

require dirname(__DIR__) . '/src/Service.php';

if (PHP_SAPI !== 'cli') {
    exit(1);
}

function read_password(string $prompt): string
{
    $tty = function_exists('posix_isatty') ? posix_isatty(STDIN) : stream_isatty(STDIN);
    if (!$tty) {
        return rtrim((string)fgets(STDIN), "\r\n");
    }
    fwrite(STDERR, $prompt);
    shell_exec('stty -echo');
    $line = rtrim((string)fgets(STDIN), "\r\n");
    shell_exec('stty echo');
    fwrite(STDERR, "\n");
    return $line;
}

function new_password(): string
{
    $password = read_password('Password: ');
    $tty = function_exists('posix_isatty') ? posix_isatty(STDIN) : stream_isatty(STDIN);
    if ($tty && read_password('Again: ') !== $password) {
        throw new Kestrevo\Refused('the two passwords differ');
    }
    return $password;
}

$command = $argv[1] ?? '';
$name = $argv[2] ?? '';
try {
    $db = Kestrevo\open_db(Kestrevo\load_config());
    switch ($command) {
        case 'add':
            Kestrevo\add_account($db, $name, new_password());
            echo "account $name added\n";
            break;
        case 'passwd':
            Kestrevo\set_password($db, $name, new_password());
            echo "password of $name changed\n";
            break;
        case 'delete':
            Kestrevo\delete_account($db, $name);
            echo "account $name deleted\n";
            break;
        case 'list':
            foreach (Kestrevo\list_accounts($db) as $row) {
                echo $row['name'], '  (since ', $row['created_at'], " UTC)\n";
            }
            break;
        default:
            fwrite(STDERR, "usage: account.php add|passwd|delete NAME, or account.php list\n");
            exit(2);
    }
} catch (Kestrevo\Refused $e) {
    fwrite(STDERR, 'account: ' . $e->getMessage() . "\n");
    exit(1);
} catch (Throwable $e) {
    fwrite(STDERR, 'account: ' . Kestrevo\describe($e) . "\n");
    exit(1);
}

<?php
// Prepares a service for a test that runs the server itself (the browser test): DIR gets its
// settings (public address BASE), a fresh database, a PublicData.txt and a maintainer account.
//   KV_TEST_DB=sqlite|pgsql php tests/service/fixture.php DIR BASE NAME PASSWORD
declare(strict_types=1);

require __DIR__ . '/lib.php';

[, $dir, $base, $name, $password] = $argv;
[$dsn, $user] = fresh_database($dir);
// The test sends its reports as from several senders, through X-Forwarded-For.
write_settings($dir, ['public_url' => $base, 'dsn' => $dsn, 'db_user' => $user, 'trusted_proxies' => '127.0.0.1']);
file_put_contents("$dir/PublicData.txt", "261201\r\nKestrevo 演示弹窗||||0|0|0|0\r\n*|KestrevoSampleAdClass|400*300||0|0|0|0\r\n");
putenv("KESTREVO_SERVICE_CONFIG=$dir/service.ini");
Kestrevo\add_account(Kestrevo\open_db(Kestrevo\load_config()), $name, $password);

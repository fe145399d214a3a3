<?php
// Publishes the accepted rules that wait, as the console's "发布新数据库" does.
//   php service/bin/publish.php            now, in the name "(命令行)"
//   php service/bin/publish.php --auto     only when the automatic publication is due
//                                          (auto_publish_hours; for cron)
declare(strict_types=1);

require dirname(__DIR__) . '/src/Service.php';

if (PHP_SAPI !== 'cli') {
    exit(1);
}
try {
    $config = Kestrevo\load_config();
    $db = Kestrevo\open_db($config);
    if (in_array('--auto', $argv, true)) {
        $result = Kestrevo\maybe_auto_publish($db, $config);
        if ($result === null) {
            echo "nothing due\n";
            exit(0);
        }
    } else {
        $result = Kestrevo\publish($db, $config, '(命令行)');
    }
    if ($result['today_taken']) {
        printf("today's date %s is taken; the next free date is used\n", Kestrevo\format_date($result['today']));
    }
    printf("published %s: %d rules (%s)\n", Kestrevo\format_date($result['date']), $result['rules'], $result['note']);
} catch (Kestrevo\Refused $e) {
    fwrite(STDERR, 'publish: ' . $e->getMessage() . "\n");
    exit(1);
} catch (Throwable $e) {
    fwrite(STDERR, 'publish: ' . Kestrevo\describe($e) . "\n");
    exit(1);
}

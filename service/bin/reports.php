<?php
// Maintainer's command: lists the rule reports, most reported first.
//   php service/bin/reports.php            (settings: service/config/service.ini)
//   KESTREVO_SERVICE_CONFIG=/path/service.ini php service/bin/reports.php
declare(strict_types=1);

require dirname(__DIR__) . '/src/Service.php';

if (PHP_SAPI !== 'cli') {
    exit(1);
}
try {
    $rows = Kestrevo\list_reports(Kestrevo\open_reports(Kestrevo\load_config()));
} catch (Throwable $e) {
    fwrite(STDERR, 'reports: ' . $e->getMessage() . "\n");
    exit(1);
}
if (!$rows) {
    echo "No reports.\n";
    exit(0);
}
printf("%7s  %-19s  %-19s  %s\n", 'reports', 'first (UTC)', 'last (UTC)', 'report');
foreach ($rows as $row) {
    // A report is whatever a client sent: control characters are shown escaped, one line each.
    $text = preg_replace_callback('/[\x00-\x1F\x7F]/', fn($m) => sprintf('\\x%02X', ord($m[0])), $row['ruleinfo']);
    printf("%7d  %-19s  %-19s  %s\n", $row['reports'], $row['first_reported'], $row['last_reported'], $text);
}

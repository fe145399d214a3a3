<?php
// Maintainer's command: lists the rule reports, most distinct senders first.
//   php service/bin/reports.php            (settings: service/config/service.ini)
//   KESTREVO_SERVICE_CONFIG=/path/service.ini php service/bin/reports.php
declare(strict_types=1);

require dirname(__DIR__) . '/src/Service.php';

if (PHP_SAPI !== 'cli') {
    exit(1);
}
try {
    [$rows] = Kestrevo\list_reports(Kestrevo\open_db(Kestrevo\load_config()), ['status' => 'all'], PHP_INT_MAX);
} catch (Throwable $e) {
    fwrite(STDERR, 'reports: ' . Kestrevo\describe($e) . "\n");
    exit(1);
}
if (!$rows) {
    echo "No reports.\n";
    exit(0);
}
printf("%7s  %7s  %-8s  %-19s  %-19s  %s\n", 'senders', 'reports', 'status', 'first (UTC)', 'last (UTC)', 'report');
foreach ($rows as $row) {
    // A report is whatever a client sent: control characters and the bidirectional controls,
    // which would reorder or hide the rest of the terminal line, are shown escaped.
    printf("%7d  %7d  %-8s  %-19s  %-19s  %s\n", $row['senders'], $row['reports'], $row['status'],
        $row['first_reported'], $row['last_reported'], Kestrevo\visible((string)$row['ruleinfo']));
}

<?php
// The home page that Kestrevo's website link opens.
declare(strict_types=1);

header('Content-Type: text/plain; charset=utf-8');
header('X-Content-Type-Options: nosniff');
echo "Kestrevo update service\n\nKestrevo asks checknew.php for new versions and rule databases.\n";

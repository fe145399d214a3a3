<?php
// The maintainers' console: report queue, decisions, publication and versions.
declare(strict_types=1);

require dirname(__DIR__, 2) . '/src/Console.php';

Kestrevo\handle_console($_GET, $_POST, $_COOKIE, $_SERVER);

<?php
// PHP built-in server router for the tests: the service's own files as they are, plus
// /kv-probe.php, which answers whatever a test of the HTTP client asks for.
if (parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) === '/kv-probe.php') {
    require __DIR__ . '/probe.php';
    return true;
}
return false;

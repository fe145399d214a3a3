<?php
// Test-only answers for the HTTP client:
//   redirect=N   N redirects in a row (302), then the rest of the query is answered
//   status=N     that status code
//   bom=N        N UTF-8 byte-order marks before the body
//   body=TEXT    the body (raw bytes as sent)
//   zero=1       a zero byte and more text after the body
//   size=N       N bytes of "x" after the body
//   echo=1       the request's Referer and Content-Type headers, one a line
//   delay=MS     each answer (each redirect too) waits that long first
declare(strict_types=1);

$q = $_GET;
usleep(1000 * (int)($q['delay'] ?? 0));
$n = (int)($q['redirect'] ?? 0);
if ($n > 0) {
    $q['redirect'] = (string)($n - 1);
    header('Location: /kv-probe.php?' . http_build_query($q), true, 302);
    exit;
}
http_response_code((int)($q['status'] ?? 200));
header('Content-Type: text/plain; charset=utf-8');
$out = str_repeat("\xEF\xBB\xBF", (int)($q['bom'] ?? 0)) . ($q['body'] ?? '');
if (!empty($q['echo'])) {
    $out .= ($_SERVER['HTTP_REFERER'] ?? '') . "\n" . ($_SERVER['CONTENT_TYPE'] ?? $_SERVER['HTTP_CONTENT_TYPE'] ?? '') . "\n";
}
if (!empty($q['zero'])) {
    $out .= "\0after the zero byte";
}
$out .= str_repeat('x', (int)($q['size'] ?? 0));
header('Content-Length: ' . strlen($out));
echo $out;

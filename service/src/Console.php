<?php
// The maintainers' console under admin/: pages rendered here, every value escaped through h(),
// every change a POST that carries the session's CSRF token.
declare(strict_types=1);

namespace Kestrevo;

require_once __DIR__ . '/Service.php';

use PDO;

const SESSION_COOKIE = 'kv_session';
const SIGNIN_COOKIE = 'kv_signin';
const PAGE_SIZE = 50;

/** The one escaping helper: every value that goes onto a page goes through it. */
function h(string|int|null $value): string
{
    return htmlspecialchars((string)$value, ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
}

/** A text that came from a client: control and bidirectional characters written out, then escaped. */
function hv(string|int|null $value): string
{
    return h(visible((string)$value));
}

function handle_console(array $get, array $post, array $cookies, array $server): void
{
    header('Content-Security-Policy: default-src \'none\'; style-src \'self\'; img-src \'self\'; form-action \'self\'; '
        . 'frame-ancestors \'none\'; base-uri \'none\'');
    header('X-Frame-Options: DENY');
    header('X-Content-Type-Options: nosniff');
    header('Referrer-Policy: same-origin');
    header('Cache-Control: no-store');
    $method = (string)($server['REQUEST_METHOD'] ?? 'GET');
    if (!in_array($method, ['GET', 'HEAD', 'POST'], true)) {
        header('Allow: GET, HEAD, POST');
        message_page(null, 405, '不支持的请求', '控制台只接受 GET、HEAD 和 POST 请求。');
        return;
    }
    $ctx = null;
    try {
        $config = load_config();
        $db = open_db($config);
        $ctx = [
            'config' => $config, 'db' => $db, 'server' => $server, 'cookies' => $cookies,
            'https' => request_is_https($config, $server),
            'path' => rtrim(str_replace('\\', '/', dirname((string)($server['SCRIPT_NAME'] ?? '/admin/index.php'))), '/') . '/',
            'session' => null,
        ];
        $ctx['session'] = session_for($db, $config, cookie($cookies, SESSION_COOKIE));
        if ($method === 'POST') {
            console_post($ctx, $post);
            return;
        }
        if ($ctx['session'] === null) {
            signin_page($ctx, '', 200);
            return;
        }
        maybe_auto_publish($db, $config);
        $page = is_string($get['p'] ?? null) ? $get['p'] : 'queue';
        match ($page) {
            'queue' => queue_page($ctx, $get),
            'report' => report_page($ctx, is_string($get['id'] ?? null) ? $get['id'] : '', null, null),
            'publish' => publish_page($ctx),
            'versions' => versions_page($ctx),
            'version' => version_page($ctx, (int)($get['id'] ?? 0)),
            default => message_page($ctx, 404, '没有这个页面', '没有这个页面。'),
        };
    } catch (\Throwable $e) {
        error_log('kestrevo console: ' . describe($e));
        if (db_busy($e)) {
            header('Retry-After: 5');
            message_page(null, 503, '数据库忙', '数据库暂时忙,请稍后再试。');
        } else {
            message_page(null, 500, '出错了', '服务器出错了,详情见服务器日志。');
        }
    }
}

function cookie(array $cookies, string $name): string
{
    return is_string($cookies[$name] ?? null) ? $cookies[$name] : '';
}

function field(array $in, string $name): string
{
    return is_string($in[$name] ?? null) ? $in[$name] : '';
}

function set_cookie(array $ctx, string $name, string $value, int $expires = 0): void
{
    setcookie($name, $value, [
        'expires' => $expires, 'path' => $ctx['path'], 'secure' => $ctx['https'], 'httponly' => true, 'samesite' => 'Strict',
    ]);
}

function redirect(string $to): void
{
    header('Location: ' . $to, true, 303);
}

function console_post(array $ctx, array $post): void
{
    $db = $ctx['db'];
    $config = $ctx['config'];
    $do = field($post, 'do');
    if ($do === 'signin') {
        // Before there is a session, the form's token must equal the cookie set with the form.
        $expected = cookie($ctx['cookies'], SIGNIN_COOKIE);
        if ($expected === '' || !hash_equals($expected, field($post, 'csrf'))) {
            csrf_refused($ctx);
            return;
        }
        try {
            $token = sign_in($db, $config, field($post, 'name'), field($post, 'password'), client_address($config, $ctx['server']));
        } catch (SignInRefused $e) {
            signin_page($ctx, $e->getMessage(), $e->limited ? 429 : 403);
            return;
        }
        set_cookie($ctx, SESSION_COOKIE, $token);
        redirect('./');
        return;
    }
    $session = $ctx['session'];
    if ($session === null) {
        message_page($ctx, 403, '请先登录', '登录已过期或尚未登录,请重新登录。');
        return;
    }
    if (!hash_equals((string)$session['csrf'], field($post, 'csrf'))) {
        csrf_refused($ctx);
        return;
    }
    $by = (string)$session['name'];
    $id = field($post, 'id');
    try {
        switch ($do) {
            case 'signout':
                sign_out($db, $session);
                set_cookie($ctx, SESSION_COOKIE, '', 1);
                redirect('./');
                return;
            case 'accept':
                try {
                    $result = accept_report($db, $config, $id, $post, field($post, 'confirm') === '1', $by);
                } catch (RuleRefused $e) {
                    report_page($ctx, $id, $post, $e);
                    return;
                }
                add_flash($db, $session, 'ok', $result['restored']
                    ? '已接受: 这条规则本来要从数据库撤下,现在保留。'
                    : '已接受: 规则将在下次发布时加入公共数据库。');
                redirect('?p=report&id=' . rawurlencode($id));
                return;
            case 'reject':
                reject_report($db, $id, field($post, 'reason'), $by);
                add_flash($db, $session, 'ok', '已拒绝。同样的报告再次收到时仍是拒绝。');
                redirect('?p=report&id=' . rawurlencode($id));
                return;
            case 'undo':
                add_flash($db, $session, 'ok', undo_report($db, $id, $by));
                redirect('?p=report&id=' . rawurlencode($id));
                return;
            case 'publish':
            case 'rollback':
                $result = publish($db, $config, $by, $do === 'rollback' ? (int)$id : null);
                if ($result['today_taken']) {
                    add_flash($db, $session, 'note', sprintf('今天的日期 %s 已被使用,所以使用下一个空闲日期 %s。',
                        format_date($result['today']), format_date($result['date'])));
                }
                add_flash($db, $session, 'ok', sprintf('已发布 %s: %d 条规则(%s)。',
                    format_date($result['date']), $result['rules'], $result['note']));
                redirect('?p=versions');
                return;
            default:
                message_page($ctx, 400, '无效的请求', '无效的请求。');
                return;
        }
    } catch (Refused $e) {
        add_flash($db, $session, 'error', $e->getMessage());
        redirect($do === 'publish' ? '?p=publish' : ($do === 'rollback' ? '?p=versions' : '?p=report&id=' . rawurlencode($id)));
    }
}

function csrf_refused(array $ctx): void
{
    message_page($ctx, 403, '请求被拒绝', '请求被拒绝: 表单的安全令牌(CSRF)不对。请返回页面,刷新后再试。');
}

// Pages --------------------------------------------------------------------------------------

function layout(?array $ctx, string $title, string $body, int $status = 200): void
{
    http_response_code($status);
    header('Content-Type: text/html; charset=utf-8');
    $session = $ctx['session'] ?? null;
    $nav = '';
    if ($session !== null) {
        $nav = '<nav><a class="brand" href="./">Kestrevo 维护控制台</a>'
            . '<a href="?p=queue">报告队列</a><a href="?p=publish">发布</a><a href="?p=versions">版本历史</a>'
            . '<span class="who">' . h($session['name']) . '</span>'
            . '<form method="post" action="./" class="inline">' . csrf_input($session)
            . '<input type="hidden" name="do" value="signout"><button type="submit" class="link">退出登录</button></form></nav>';
        foreach (take_flash($ctx['db'], $session) as [$kind, $text]) {
            $nav .= '<p class="flash ' . h($kind) . '">' . h($text) . '</p>';
        }
    } else {
        $nav = '<nav><span class="brand">Kestrevo 维护控制台</span></nav>';
    }
    echo '<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8">'
        . '<meta name="viewport" content="width=device-width, initial-scale=1">'
        . '<title>' . h($title) . ' - Kestrevo 维护控制台</title><link rel="stylesheet" href="console.css"></head>'
        . '<body>' . $nav . '<main><h1>' . h($title) . '</h1>' . $body . '</main></body></html>';
}

function csrf_input(array $session): string
{
    return '<input type="hidden" name="csrf" value="' . h($session['csrf']) . '">';
}

function message_page(?array $ctx, int $status, string $title, string $text): void
{
    $back = $ctx !== null && $ctx['session'] !== null ? '<p><a href="./">返回报告队列</a></p>' : '<p><a href="./">返回登录</a></p>';
    layout($ctx, $title, '<p class="message">' . h($text) . '</p>' . $back, $status);
}

function signin_page(array $ctx, string $error, int $status): void
{
    $token = cookie($ctx['cookies'], SIGNIN_COOKIE);
    if (!preg_match('/^[0-9a-f]{64}$/', $token)) {
        $token = bin2hex(random_bytes(32));
        set_cookie($ctx, SIGNIN_COOKIE, $token);
    }
    $body = ($error !== '' ? '<p class="flash error">' . h($error) . '</p>' : '')
        . '<form method="post" action="./" class="signin">'
        . '<input type="hidden" name="csrf" value="' . h($token) . '"><input type="hidden" name="do" value="signin">'
        . '<label>用户名 <input type="text" name="name" autocomplete="username" required autofocus></label>'
        . '<label>密码 <input type="password" name="password" autocomplete="current-password" required></label>'
        . '<button type="submit">登录</button></form>';
    layout($ctx, '维护人员登录', $body, $status);
}

function status_badge(string $status): string
{
    return '<span class="badge ' . h($status) . '">' . h(STATUS_TEXT[$status] ?? $status) . '</span>';
}

function flag_text(bool $on): string
{
    return $on ? '是' : '否';
}

function queue_page(array $ctx, array $get): void
{
    $filter = [
        'status' => field($get, 'status') !== '' ? field($get, 'status') : 'new',
        'q' => field($get, 'q'),
        'min' => max(0, (int)field($get, 'min')),
    ];
    $page = max(1, (int)field($get, 'page'));
    [$rows, $total] = list_reports($ctx['db'], $filter, PAGE_SIZE, ($page - 1) * PAGE_SIZE);
    $options = '';
    foreach (['new' => '待处理', 'accepted' => '已接受', 'rejected' => '已拒绝', 'all' => '全部'] as $value => $text) {
        $options .= '<option value="' . h($value) . '"' . ($filter['status'] === $value ? ' selected' : '') . '>' . h($text) . '</option>';
    }
    $body = '<form method="get" action="./" class="filter"><input type="hidden" name="p" value="queue">'
        . '<label>状态 <select name="status">' . $options . '</select></label>'
        . '<label>搜索 <input type="search" name="q" value="' . h($filter['q']) . '" placeholder="标题、类名、进程名……"></label>'
        . '<label>发送者至少 <input type="number" name="min" min="0" value="' . h($filter['min'] ?: '') . '" class="short"></label>'
        . '<button type="submit">筛选</button></form>'
        . '<p class="count">共 ' . h($total) . ' 个报告,按不同发送者的数量排列。</p>';
    if (!$rows) {
        layout($ctx, '报告队列', $body . '<p class="empty">没有符合条件的报告。</p>');
        return;
    }
    $body .= '<table class="queue"><thead><tr><th>发送者</th><th>次数</th><th>窗口标题</th><th>类名</th><th>宽高</th>'
        . '<th>结束进程</th><th>进程名</th><th>模拟点击</th><th>X</th><th>Y</th><th>首次上报</th><th>最近上报</th>'
        . '<th>状态</th><th></th></tr></thead><tbody>';
    foreach ($rows as $row) {
        $f = decode_report((string)$row['ruleinfo']);
        $link = '?p=report&id=' . rawurlencode((string)$row['rule_hash']);
        $body .= '<tr><td class="num">' . h($row['senders']) . '</td><td class="num">' . h($row['reports']) . '</td>';
        if ($f === null) {
            $body .= '<td colspan="8" class="raw">' . hv($row['ruleinfo']) . '</td>';
        } else {
            $body .= '<td>' . hv($f['caption']) . '</td><td>' . hv($f['class_name']) . '</td><td>' . hv($f['size']) . '</td>'
                . '<td>' . flag_text($f['force_terminate']) . '</td><td>' . hv($f['proc_name']) . '</td>'
                . '<td>' . flag_text($f['mouse_clk']) . '</td><td>' . hv($f['offset_x']) . '</td><td>' . hv($f['offset_y']) . '</td>';
        }
        $body .= '<td class="time">' . h($row['first_reported']) . '</td><td class="time">' . h($row['last_reported']) . '</td>'
            . '<td>' . status_badge((string)$row['status']) . '</td><td><a href="' . h($link) . '">处理</a></td></tr>';
    }
    $body .= '</tbody></table>';
    $pages = (int)ceil($total / PAGE_SIZE);
    if ($pages > 1) {
        $query = fn($n) => '?' . http_build_query(['p' => 'queue'] + $filter + ['page' => $n]);
        $body .= '<p class="pages">' . ($page > 1 ? '<a href="' . h($query($page - 1)) . '">上一页</a> ' : '')
            . h("第 $page / $pages 页") . ($page < $pages ? ' <a href="' . h($query($page + 1)) . '">下一页</a>' : '') . '</p>';
    }
    layout($ctx, '报告队列', $body);
}

function report_page(array $ctx, string $hash, ?array $posted, ?RuleRefused $refused): void
{
    $db = $ctx['db'];
    $report = preg_match('/^[0-9a-f]{64}$/', $hash) ? get_report($db, $hash) : null;
    if ($report === null) {
        message_page($ctx, 404, '没有这个报告', '没有这个报告。');
        return;
    }
    $decoded = decode_report((string)$report['ruleinfo']);
    $body = '<table class="meta">'
        . '<tr><th>状态</th><td>' . status_badge((string)$report['status'])
        . ($report['decided_by'] !== '' ? ' ' . h($report['decided_by'] . ' 于 ' . $report['decided_at'] . ' (UTC)') : '') . '</td></tr>'
        . '<tr><th>不同发送者</th><td>' . h($report['senders']) . '</td></tr>'
        . '<tr><th>上报次数</th><td>' . h($report['reports']) . '</td></tr>'
        . '<tr><th>首次上报</th><td>' . h($report['first_reported']) . ' (UTC)</td></tr>'
        . '<tr><th>最近上报</th><td>' . h($report['last_reported']) . ' (UTC)</td></tr>';
    if ($report['reason'] !== '') {
        $body .= '<tr><th>拒绝原因</th><td>' . h($report['reason']) . '</td></tr>';
    }
    if ($report['note'] !== '') {
        $body .= '<tr><th>备注</th><td>' . h($report['note']) . '</td></tr>';
    }
    $body .= '</table><h2>原始文本</h2><pre class="raw">' . hv($report['ruleinfo']) . '</pre>';
    if ($decoded === null) {
        $body .= '<p class="flash note">这段文本不是 Kestrevo 的报告格式,无法自动解析;接受前请手动填写各字段。</p>';
    } else {
        $body .= '<h2>报告的字段</h2>' . rule_table([$decoded]);
    }
    $csrf = csrf_input($ctx['session']);
    $id = '<input type="hidden" name="id" value="' . h($hash) . '">';
    if ($report['status'] === 'new') {
        $values = rule_input($posted ?? $decoded ?? []);
        $body .= '<h2>接受</h2><p>可先修改字段;接受后规则在下次发布时加入公共数据库。</p>'
            . accept_form($values, $refused, $csrf . $id)
            . '<h2>拒绝</h2><form method="post" action="./" class="reject">' . $csrf . $id
            . '<input type="hidden" name="do" value="reject">'
            . '<label>拒绝原因 <textarea name="reason" rows="2" required></textarea></label>'
            . '<button type="submit" class="danger">拒绝</button></form>';
    } else {
        if ($report['status'] === 'accepted' && $report['rule_id'] !== null) {
            $rule = get_rule($db, (int)$report['rule_id']);
            if ($rule !== null) {
                $body .= '<h2>接受的规则</h2><p>状态: ' . h(RULE_STATE_TEXT[$rule['state']] ?? $rule['state'])
                    . '(' . h($rule['accepted_by']) . ' 于 ' . h($rule['accepted_at']) . ' UTC)</p>'
                    . rule_table([rule_from_row($rule)]);
            }
        }
        $body .= '<form method="post" action="./" class="undo">' . $csrf . $id . '<input type="hidden" name="do" value="undo">'
            . '<button type="submit">' . ($report['status'] === 'accepted' ? '撤销接受' : '撤销拒绝') . '</button></form>';
    }
    layout($ctx, '报告详情', $body, $refused !== null ? 422 : 200);
}

/** The accept form with the checks of the values it shows: refusals, and flags to confirm. */
function accept_form(array $v, ?RuleRefused $refused, string $hidden): string
{
    $refusals = rule_refusals($v);
    $flags = [];
    if (!$refusals) {
        $rule = $v;
        $rule['offset_x'] = parse_int32((string)$v['offset_x']);
        $rule['offset_y'] = parse_int32((string)$v['offset_y']);
        $flags = rule_flags($rule);
    }
    if ($refused !== null) {
        $refusals = array_values(array_unique(array_merge($refusals, $refused->refusals)));
        $flags = array_values(array_unique(array_merge($flags, $refused->flags)));
    }
    $text = fn($name, $label, $class = '') => '<label>' . h($label) . ' <input type="text" name="' . h($name) . '" value="'
        . h($v[$name]) . '"' . ($class !== '' ? ' class="' . h($class) . '"' : '') . '></label>';
    $check = fn($name, $label) => '<label class="check"><input type="checkbox" name="' . h($name) . '" value="1"'
        . ($v[$name] ? ' checked' : '') . '> ' . h($label) . '</label>';
    $out = '<form method="post" action="./" class="accept">' . $hidden . '<input type="hidden" name="do" value="accept">'
        . '<div class="fields">' . $text('caption', '窗口标题') . $text('class_name', '类名') . $text('size', '窗口大小')
        . $text('proc_name', '进程名') . $check('force_terminate', '强制结束该进程')
        . $check('mouse_clk', '模拟点击关闭按钮') . $text('offset_x', '点击 X(距右边)', 'short')
        . $text('offset_y', '点击 Y(距上边)', 'short') . '</div>';
    if ($refusals) {
        $out .= '<div class="checks refused"><strong>不能接受:</strong><ul>';
        foreach ($refusals as $r) {
            $out .= '<li>' . h($r) . '</li>';
        }
        $out .= '</ul></div>';
    }
    if ($flags) {
        $out .= '<div class="checks flagged"><strong>这条规则可能影响弹窗以外的窗口,需要再次确认:</strong><ul>';
        foreach ($flags as $f) {
            $out .= '<li>' . hv($f) . '</li>';
        }
        $out .= '</ul><label class="check"><input type="checkbox" name="confirm" value="1"> 我已检查,确认接受这条规则</label></div>';
    }
    return $out . '<button type="submit">接受</button></form>';
}

function rule_table(array $rules): string
{
    $out = '<table class="rules"><thead><tr><th>窗口标题</th><th>类名</th><th>宽高</th><th>结束进程</th><th>进程名</th>'
        . '<th>模拟点击</th><th>X</th><th>Y</th></tr></thead><tbody>';
    foreach ($rules as $r) {
        $out .= '<tr><td>' . hv($r['caption']) . '</td><td>' . hv($r['class_name']) . '</td><td>' . hv($r['size']) . '</td>'
            . '<td>' . flag_text((bool)$r['force_terminate']) . '</td><td>' . hv($r['proc_name']) . '</td>'
            . '<td>' . flag_text((bool)$r['mouse_clk']) . '</td><td>' . hv((string)$r['offset_x']) . '</td>'
            . '<td>' . hv((string)$r['offset_y']) . '</td></tr>';
    }
    return $out . '</tbody></table>';
}

function pending_table(array $rows): string
{
    $out = '<table class="rules"><thead><tr><th>窗口标题</th><th>类名</th><th>宽高</th><th>结束进程</th><th>进程名</th>'
        . '<th>模拟点击</th><th>X</th><th>Y</th><th>接受</th><th></th></tr></thead><tbody>';
    foreach ($rows as $row) {
        $r = rule_from_row($row);
        $out .= '<tr><td>' . hv($r['caption']) . '</td><td>' . hv($r['class_name']) . '</td><td>' . hv($r['size']) . '</td>'
            . '<td>' . flag_text($r['force_terminate']) . '</td><td>' . hv($r['proc_name']) . '</td>'
            . '<td>' . flag_text($r['mouse_clk']) . '</td><td>' . h($r['offset_x']) . '</td><td>' . h($r['offset_y']) . '</td>'
            . '<td>' . h($row['accepted_by'] . ' ' . $row['accepted_at']) . '</td><td>'
            . ($row['rule_hash'] !== null ? '<a href="?p=report&amp;id=' . h(rawurlencode((string)$row['rule_hash'])) . '">报告</a>' : '')
            . '</td></tr>';
    }
    return $out . '</tbody></table>';
}

function publish_page(array $ctx): void
{
    $db = $ctx['db'];
    $config = $ctx['config'];
    $current = current_database($db, $config);
    $pending = pending_rules($db);
    $waiting = array_values(array_filter($pending, fn($r) => $r['state'] === 'waiting'));
    $withdraw = array_values(array_filter($pending, fn($r) => $r['state'] === 'withdraw'));
    $rules = count(database_rule_lines($current['bytes']));
    $source = $current['version'] !== null
        ? sprintf('版本 #%d,%s 于 %s (UTC) 发布', $current['version']['id'], $current['version']['published_by'], $current['version']['published_at'])
        : '数据库文件(还没有通过控制台发布过)';
    $body = '<table class="meta"><tr><th>当前数据库</th><td>日期 ' . h($current['date'] ? format_date($current['date']) : '(无)')
        . ',' . h($rules) . ' 条规则</td></tr><tr><th>来源</th><td>' . h($source) . '</td></tr>';
    $auto = setting_int($config, 'auto_accept_senders');
    $hours = setting_int($config, 'auto_publish_hours');
    $body .= '<tr><th>自动接受</th><td>' . h($auto > 0 ? "开启: 报告达到 $auto 个不同发送者时自动接受(检查标记的规则除外)" : '关闭') . '</td></tr>'
        . '<tr><th>自动发布</th><td>' . h($hours > 0 ? "开启: 每 $hours 小时发布等待的规则(不使用今天之后的日期)" : '关闭') . '</td></tr></table>';
    $body .= '<h2>等待发布的规则(' . h(count($waiting)) . ')</h2>'
        . ($waiting ? pending_table($waiting) : '<p class="empty">没有。</p>');
    if ($withdraw) {
        $body .= '<h2>将从数据库撤下的规则(' . h(count($withdraw)) . ')</h2>' . pending_table($withdraw);
    }
    if ($pending) {
        [$date, $taken] = next_build_date($current['date'], today_stamp($config));
        $after = count(next_rule_lines($current['bytes'], $pending));
        $body .= '<h2>发布</h2><p>新数据库的日期为 <strong>' . h(format_date($date)) . '</strong>,共 ' . h($after) . ' 条规则。'
            . ($taken ? h(sprintf('今天的日期 %s 已被使用,所以使用下一个空闲日期。', format_date(today_stamp($config)))) : '') . '</p>'
            . '<form method="post" action="./" class="publish">' . csrf_input($ctx['session'])
            . '<input type="hidden" name="do" value="publish"><button type="submit">发布新数据库</button></form>';
    }
    layout($ctx, '发布', $body);
}

function versions_page(array $ctx): void
{
    $rows = fetch_all($ctx['db'], 'SELECT id, build_date, rule_count, published_by, published_at, note FROM versions ORDER BY id DESC');
    if (!$rows) {
        layout($ctx, '版本历史', '<p class="empty">还没有发布过。第一次发布时,现有的数据库文件会作为第一个版本保存。</p>');
        return;
    }
    $latest = (int)$rows[0]['id'];
    $body = '<p>每次发布都保存一个版本。回滚会以新的日期重新发布所选版本的规则,客户端因此会下载它。</p>'
        . '<table class="versions"><thead><tr><th>版本</th><th>日期</th><th>规则数</th><th>发布者</th><th>发布时间 (UTC)</th>'
        . '<th>说明</th><th></th></tr></thead><tbody>';
    foreach ($rows as $row) {
        $body .= '<tr' . ((int)$row['id'] === $latest ? ' class="current"' : '') . '><td>#' . h($row['id']) . '</td>'
            . '<td>' . h(format_date((int)$row['build_date'])) . '</td><td class="num">' . h($row['rule_count']) . '</td>'
            . '<td>' . h($row['published_by']) . '</td><td class="time">' . h($row['published_at']) . '</td>'
            . '<td>' . h($row['note']) . '</td><td class="actions"><a href="?p=version&amp;id=' . h($row['id']) . '">查看变化</a>';
        if ((int)$row['id'] === $latest) {
            $body .= ' <span class="badge accepted">当前</span>';
        } else {
            $body .= '<form method="post" action="./" class="inline">' . csrf_input($ctx['session'])
                . '<input type="hidden" name="do" value="rollback"><input type="hidden" name="id" value="' . h($row['id']) . '">'
                . '<button type="submit" class="small">回滚到此版本</button></form>';
        }
        $body .= '</td></tr>';
    }
    layout($ctx, '版本历史', $body . '</tbody></table>');
}

function version_page(array $ctx, int $id): void
{
    $db = $ctx['db'];
    $version = fetch_one($db, 'SELECT * FROM versions WHERE id = ?', [$id]);
    if ($version === null) {
        message_page($ctx, 404, '没有这个版本', '没有这个版本。');
        return;
    }
    $previous = fetch_one($db, 'SELECT id, build_date, content FROM versions WHERE id < ? ORDER BY id DESC LIMIT 1', [$id]);
    $lines = database_rule_lines((string)$version['content']);
    $body = '<table class="meta"><tr><th>日期</th><td>' . h(format_date((int)$version['build_date'])) . '</td></tr>'
        . '<tr><th>规则数</th><td>' . h($version['rule_count']) . '</td></tr>'
        . '<tr><th>发布者</th><td>' . h($version['published_by']) . '</td></tr>'
        . '<tr><th>发布时间</th><td>' . h($version['published_at']) . ' (UTC)</td></tr>'
        . '<tr><th>说明</th><td>' . h($version['note']) . '</td></tr></table>';
    if ($previous !== null) {
        [$removed, $added] = diff_lines(database_rule_lines((string)$previous['content']), $lines);
        $body .= '<h2>与上一版本 #' . h($previous['id']) . '(' . h(format_date((int)$previous['build_date'])) . ')相比</h2>'
            . '<p>新增 ' . h(count($added)) . ' 条,删除 ' . h(count($removed)) . ' 条。</p><pre class="diff">';
        foreach ($removed as $line) {
            $body .= '<del>- ' . hv($line) . "</del>\n";
        }
        foreach ($added as $line) {
            $body .= '<ins>+ ' . hv($line) . "</ins>\n";
        }
        $body .= '</pre>';
    } else {
        $body .= '<p>这是第一个版本。</p>';
    }
    $body .= '<h2>完整内容</h2><pre class="content">' . hv(format_date((int)$version['build_date'])) . "\n";
    foreach ($lines as $line) {
        $body .= hv($line) . "\n";
    }
    layout($ctx, '版本 #' . $id, $body . '</pre>');
}

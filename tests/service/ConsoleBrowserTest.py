"""The maintainers' console in a real browser: headless Chromium from Debian (chromium and
chromium-driver), driven by python3-selenium, against the service under PHP's built-in server
with a database of its own. The main flows: sign in, a form with a wrong CSRF token refused,
a report accepted with an edited title, publish, roll back, sign out. Saves a screenshot of
each page to the folder given (README shows them).
  KV_TEST_DB=sqlite|pgsql /usr/bin/python3 tests/service/ConsoleBrowserTest.py SHOTS
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PASSWORD = 'correct horse 1'
counts = {'passed': 0, 'failed': 0}


def check(ok, what):
    counts['passed' if ok else 'failed'] += 1
    if not ok:
        print('FAILED: ' + what, flush=True)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def http_get(url, headers=None):
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
        return r.read().decode('utf-8')


def report_text(caption, cls='', size='', kill=False, proc='', click=False, x='12', y='12'):
    return (f'窗口标题:{caption} 类名:{cls} 宽高:{size} 是否强制关闭进程:{int(kill)} 进程名:{proc} '
            f'是否模拟鼠标点击关闭按钮:{int(click)} 鼠标X:{x} Y:{y}')


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--window-size=1280,1000',
                '--lang=zh-CN', f'--user-data-dir={profile}']:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def main():
    db = os.environ.get('KV_TEST_DB', 'sqlite')
    shots = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'service', 'screenshots', db)
    os.makedirs(shots, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='kv_browser_')
    port = free_port()
    base = f'http://127.0.0.1:{port}'
    subprocess.run(['php', os.path.join(HERE, 'fixture.php'), tmp, base, 'maintainer', PASSWORD], check=True)
    log = open(os.path.join(tmp, 'php.log'), 'w')
    server = subprocess.Popen(['php', '-S', f'127.0.0.1:{port}', '-t', os.path.join(ROOT, 'service', 'public')],
                              env=dict(os.environ, KESTREVO_SERVICE_CONFIG=os.path.join(tmp, 'service.ini')),
                              stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    driver = None
    try:
        for _ in range(100):
            try:
                http_get(base + '/index.php')
                break
            except OSError:
                time.sleep(0.05)
        api = base + '/checknew.php?act='
        reports = {
            'news': report_text('今日热点新闻推荐 - 广告', 'NewsAdWnd', '400*300', False, 'news.exe'),
            'markup': report_text('<script>alert(1)</script>', 'XssWnd'),
            'sale': report_text('天天特价', 'SaleWnd', '320*240', False, 'sale.exe', True, '12', '8'),
            'short': report_text('广告'),
        }
        # From several senders (the service believes X-Forwarded-For from 127.0.0.1 here): the
        # queue ranks by distinct senders, not by requests.
        for key, senders, times in [('news', 3, 1), ('sale', 2, 2), ('markup', 1, 6), ('short', 1, 1)]:
            for sender in range(senders):
                for _ in range(times):
                    http_get(api + 'uploadrule&ruleinfo=' + urllib.parse.quote_plus(reports[key]),
                             {'X-Forwarded-For': f'192.0.2.{sender + 1}'})

        driver = browser(os.path.join(tmp, 'profile'))
        shot = lambda name: driver.save_screenshot(os.path.join(shots, name + '.png'))
        h1 = lambda: driver.find_element(By.TAG_NAME, 'h1').text
        body = lambda: driver.find_element(By.TAG_NAME, 'body').text

        def gone(element):
            # ChromeDriver asked about a node while its document is being torn down may answer
            # "does not belong to the document" instead of "stale": both mean the page is gone.
            try:
                element.is_enabled()
                return False
            except StaleElementReferenceException:
                return True
            except WebDriverException as e:
                if 'does not belong to the document' in str(e):
                    return True
                raise

        def go(element):
            # A click that loads another page: wait until the old page is gone.
            page = driver.find_element(By.TAG_NAME, 'html')
            element.click()
            WebDriverWait(driver, 10).until(lambda d: gone(page))
            WebDriverWait(driver, 10).until(lambda d: d.execute_script('return document.readyState') == 'complete')

        nav = lambda text: go(driver.find_element(By.LINK_TEXT, text))

        def open_report(caption):
            nav('报告队列')
            for row in driver.find_elements(By.CSS_SELECTOR, 'table.queue tbody tr'):
                if row.find_elements(By.TAG_NAME, 'td')[2].text == caption:
                    go(row.find_element(By.LINK_TEXT, '处理'))
                    return True
            return False

        # Sign in.
        driver.get(base + '/admin/')
        check(h1() == '维护人员登录', 'the console asks for a sign-in first')
        shot('console-signin')
        driver.find_element(By.NAME, 'name').send_keys('maintainer')
        driver.find_element(By.NAME, 'password').send_keys('wrong password')
        go(driver.find_element(By.CSS_SELECTOR, 'form.signin button'))
        check('用户名或密码错误' in body(), 'a wrong password is told so')
        driver.find_element(By.NAME, 'name').send_keys('maintainer')
        driver.find_element(By.NAME, 'password').send_keys(PASSWORD)
        go(driver.find_element(By.CSS_SELECTOR, 'form.signin button'))
        check(h1() == '报告队列', 'signed in, the report queue shows')
        cookie = driver.get_cookie('kv_session')
        check(cookie is not None and cookie.get('httpOnly') and cookie.get('sameSite') == 'Strict',
              f'the session cookie is HttpOnly and SameSite=Strict: {cookie}')
        rows = [r.text for r in driver.find_elements(By.CSS_SELECTOR, 'table.queue tbody tr')]
        check(len(rows) == 4 and rows[0].startswith('3 3 今日热点新闻推荐') and rows[1].startswith('2 4 天天特价'),
              f'the queue lists the reports, most distinct senders first: {rows}')
        check(any('<script>alert(1)</script>' in r for r in rows), 'a title holding <script> shows as text')
        check(not driver.find_elements(By.CSS_SELECTOR, 'main script'), 'and adds no script to the page')
        shot('console-queue')

        # A form whose CSRF token is not the session's is refused, and changes nothing.
        check(open_report('天天特价'), 'a report page opens from the queue')
        driver.execute_script("document.querySelector('form.reject input[name=csrf]').value = '0'.repeat(64);")
        driver.find_element(By.CSS_SELECTOR, 'form.reject textarea').send_keys('伪造的请求')
        go(driver.find_element(By.CSS_SELECTOR, 'form.reject button'))
        check(h1() == '请求被拒绝' and 'CSRF' in body(), 'a wrong CSRF token is refused')
        shot('console-csrf-refused')
        open_report('天天特价')
        check('待处理' in driver.find_element(By.CSS_SELECTOR, 'table.meta').text, 'and the report still waits')

        # A flagged rule asks for a second confirmation.
        open_report('广告')
        check('需要再次确认' in body(), 'a short title without class and size is flagged')
        driver.execute_script("document.querySelector('form.accept').scrollIntoView();")
        shot('console-flagged')

        # Accept a report with an edited title.
        open_report('今日热点新闻推荐 - 广告')
        caption = driver.find_element(By.CSS_SELECTOR, 'form.accept input[name=caption]')
        caption.clear()
        caption.send_keys('今日热点新闻推荐')
        shot('console-report')
        go(driver.find_element(By.CSS_SELECTOR, 'form.accept button'))
        check('已接受' in body() and '等待发布' in body(), 'accepted: the rule waits for the next publication')

        # Publish.
        nav('发布')
        check('等待发布的规则(1)' in body(), 'the publish page lists the waiting rule')
        shot('console-publish')
        go(driver.find_element(By.CSS_SELECTOR, 'form.publish button'))
        check(h1() == '版本历史' and '已发布' in body(), 'published')
        answer = http_get(api + 'chklib&builddate=261201')
        check(answer.startswith('shouldupdate=1;addatabase='), f'Kestrevo is told of the new database: {answer}')
        published = http_get(answer.split('addatabase=')[1].rstrip(';'))
        check('今日热点新闻推荐|NewsAdWnd|400*300|news.exe|0|0|12|12\r\n' in published,
              'the new database holds the edited rule')
        shot('console-versions')
        go(driver.find_elements(By.LINK_TEXT, '查看变化')[0])
        check('+ 今日热点新闻推荐|NewsAdWnd' in body(), 'the version shows what changed')
        shot('console-diff')

        # Roll back to the first version: its rules under a new date.
        nav('版本历史')
        go(driver.find_elements(By.CSS_SELECTOR, 'form.inline button.small')[-1])
        check('回滚到 261201' in body(), 'rolled back')
        answer = http_get(api + 'chklib&builddate=' + published.split('\r\n')[0])
        check(answer.startswith('shouldupdate=1;'), 'clients that had the newer database are told of the rollback')
        rolled = http_get(answer.split('addatabase=')[1].rstrip(';'))
        check('NewsAdWnd' not in rolled and rolled.split('\r\n')[1:] == published.split('\r\n')[1:2] + published.split('\r\n')[2:3] + [''],
              'the rollback holds the first version\'s rules')
        shot('console-rollback')

        # Sign out.
        go(driver.find_element(By.CSS_SELECTOR, 'nav form button'))
        check(h1() == '维护人员登录' and driver.get_cookie('kv_session') is None, 'signed out')
    except Exception as e:  # a failed step is a failed check, with what the page showed
        line = traceback.extract_tb(e.__traceback__)[-1]
        for frame in traceback.extract_tb(e.__traceback__):
            if frame.filename == __file__:
                line = frame
        check(False, f'line {line.lineno} ({line.line}): {type(e).__name__}: {str(e).splitlines()[0]}')
        if driver is not None:
            driver.save_screenshot(os.path.join(shots, 'failure.png'))
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait()
        log.close()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"ConsoleBrowserTest ({db}): {counts['passed']} passed, {counts['failed']} failed")
    return 0 if counts['failed'] == 0 else 1


if __name__ == '__main__':
    sys.exit(main())

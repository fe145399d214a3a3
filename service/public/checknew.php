<?php
// The one address Kestrevo asks: checknew.php?act=chknew|chklib|uploadrule (and act=getlib
// for the database file itself).
declare(strict_types=1);

require dirname(__DIR__) . '/src/Service.php';

Kestrevo\handle_request($_GET, $_SERVER);

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>SiteKey</name>
    <message>
        <source>Can not read the site key %1: %2</source>
        <translation>Не удалось прочитать ключ сайта %1: %2</translation>
    </message>
    <message>
        <source>The site key %1 is not a regular file</source>
        <translation>Ключ сайта %1 не является обычным файлом</translation>
    </message>
    <message>
        <source>The site key %1 holds %2 bytes instead of 32</source>
        <translation>Ключ сайта %1 содержит %2 байт вместо 32</translation>
    </message>
    <message>
        <source>The site key %1 is open to every user (mode %2): allow its owner and group only</source>
        <translation>Ключ сайта %1 доступен всем пользователям (права %2): оставьте доступ только владельцу и группе</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Marking Journal Access Application</source>
        <translation>Программа доступа к журналу маркировки</translation>
    </message>
    <message>
        <source>Database file path.</source>
        <translation>Путь к файлу базы данных.</translation>
    </message>
    <message>
        <source>Create database.</source>
        <translation>Создать базу данных.</translation>
    </message>
    <message>
        <source>Add record.</source>
        <translation>Добавить запись.</translation>
    </message>
    <message>
        <source>Get records.</source>
        <translation>Получить записи.</translation>
    </message>
    <message>
        <source>Copy every record to another journal.</source>
        <translation>Скопировать все записи в другой журнал.</translation>
    </message>
    <message>
        <source>Check a sheet code and print its job, copy and page.</source>
        <translation>Проверить код листа и вывести его задание, экземпляр и страницу.</translation>
    </message>
    <message>
        <source>no record of job %1 in %2</source>
        <translation>в журнале %2 нет записи о задании %1</translation>
    </message>
    <message>
        <source>the sheet is the job&apos;s registration stamp</source>
        <translation>лист является учётным штампом задания</translation>
    </message>
    <message>
        <source>the sheet is a page of a job whose pages have no numbers</source>
        <translation>лист является страницей задания, страницы которого не пронумерованы</translation>
    </message>
    <message>
        <source>page %1 is beyond the %2 pages the journal records for the job</source>
        <translation>страница %1 выходит за пределы %2 страниц, записанных в журнале для задания</translation>
    </message>
</context>
</TS>

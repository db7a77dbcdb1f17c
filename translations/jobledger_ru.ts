<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>JournalReport</name>
    <message>
        <source>The journal was not verified: %1</source>
        <translation>Журнал не проверен: %1</translation>
    </message>
    <message>
        <source>The chain holds: no record was changed, removed or inserted.</source>
        <translation>Цепочка цела: ни одна запись не изменена, не удалена и не добавлена в обход журнала.</translation>
    </message>
    <message>
        <source>Records checked: %1; in this journal&apos;s chain: %2; copies holding their source&apos;s chain: %3; copies sealed when copied: %4; records older than the chain: %5.</source>
        <translation>Проверено записей: %1; в цепочке этого журнала: %2; копий, проверенных по цепочке источника: %3; копий, запечатанных при копировании: %4; записей старше цепочки: %5.</translation>
    </message>
    <message>
        <source>Verification of the whole journal</source>
        <translation>Проверка всего журнала</translation>
    </message>
    <message>
        <source>others</source>
        <translation>прочие</translation>
    </message>
    <message>
        <source>More than %1 different values: the records of later ones count among the others.</source>
        <translation>Различных значений больше %1: записи с последующими значениями учтены среди прочих.</translation>
    </message>
    <message>
        <source>Pages per day</source>
        <translation>Страниц по дням</translation>
    </message>
    <message>
        <source>Pages per month</source>
        <translation>Страниц по месяцам</translation>
    </message>
    <message>
        <source>No records.</source>
        <translation>Записей нет.</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Завершено</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>Задание</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Гриф</translation>
    </message>
    <message>
        <source>Printer</source>
        <translation>Принтер</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Страниц</translation>
    </message>
    <message>
        <source>Journal report</source>
        <translation>Отчёт по журналу</translation>
    </message>
    <message>
        <source>Journal: %1</source>
        <translation>Журнал: %1</translation>
    </message>
    <message>
        <source>All records</source>
        <translation>Все записи</translation>
    </message>
    <message>
        <source>Query: %1</source>
        <translation>Запрос: %1</translation>
    </message>
    <message>
        <source>Made: %1</source>
        <translation>Составлен: %1</translation>
    </message>
    <message>
        <source>records</source>
        <translation>записей</translation>
    </message>
    <message>
        <source>pages</source>
        <translation>страниц</translation>
    </message>
    <message>
        <source>users</source>
        <translation>пользователей</translation>
    </message>
    <message>
        <source>printers</source>
        <translation>принтеров</translation>
    </message>
    <message>
        <source>labels</source>
        <translation>грифов</translation>
    </message>
    <message>
        <source>records without a page count</source>
        <translation>записей без числа страниц</translation>
    </message>
    <message>
        <source>From %1 to %2.</source>
        <translation>С %1 по %2.</translation>
    </message>
    <message>
        <source>Totals</source>
        <translation>Итоги</translation>
    </message>
    <message>
        <source>Pages per label</source>
        <translation>Страниц по грифам</translation>
    </message>
    <message>
        <source>(no label)</source>
        <translation>(без грифа)</translation>
    </message>
    <message>
        <source>Pages per user</source>
        <translation>Страниц по пользователям</translation>
    </message>
    <message>
        <source>(no user)</source>
        <translation>(без пользователя)</translation>
    </message>
    <message>
        <source>Pages per printer</source>
        <translation>Страниц по принтерам</translation>
    </message>
    <message>
        <source>(no printer)</source>
        <translation>(без принтера)</translation>
    </message>
    <message>
        <source>Largest jobs</source>
        <translation>Самые большие задания</translation>
    </message>
    <message>
        <source>Pages are NUM_PAGES_CONTINUOUS (every copy), else NUM_PAGES; labels are mac-job-mac-level-name; printers are printer-name, else job-printer-uri.</source>
        <translation>Страницы — NUM_PAGES_CONTINUOUS (все копии), иначе NUM_PAGES; грифы — mac-job-mac-level-name; принтеры — printer-name, иначе job-printer-uri.</translation>
    </message>
    <message>
        <source>Problems in the chain: %1.</source>
        <translation>Нарушений цепочки: %1.</translation>
    </message>
    <message>
        <source>More problems: %1; jobledger --verify lists every one.</source>
        <translation>Ещё нарушений: %1; полный список выводит jobledger --verify.</translation>
    </message>
    <message>
        <source>%1: pages %2, jobs %3</source>
        <translation>%1: страниц %2, заданий %3</translation>
    </message>
    <message>
        <source>Not shown: records without a time: %1; records of days past the first %3: %2.</source>
        <translation>Не показаны: записи без времени: %1; записи за дни сверх первых %3: %2.</translation>
    </message>
    <message>
        <source>No record of this journal is chained yet.</source>
        <translation>Ни одна запись этого журнала ещё не включена в цепочку.</translation>
    </message>
    <message>
        <source>Verification of the journal from %1</source>
        <translation>Проверка журнала начиная с %1</translation>
    </message>
</context>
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
    <message>
        <source>The site key %1 is a symbolic link, not the key file itself</source>
        <translation>Ключ сайта %1 является символической ссылкой, а не самим файлом ключа</translation>
    </message>
    <message>
        <source>%1; it is left as it is, since the sheets printed with it verify with it only: remove it to make a new one</source>
        <translation>%1; он оставлен как есть, так как листы, напечатанные с ним, проверяются только им: удалите его, чтобы создать новый</translation>
    </message>
    <message>
        <source>Can not make the site key %1: %2</source>
        <translation>Не удалось создать ключ сайта %1: %2</translation>
    </message>
</context>
<context>
    <name>journal</name>
    <message>
        <source>unable to write to standard output</source>
        <translation>не удалось записать в стандартный вывод</translation>
    </message>
    <message>
        <source>unable to create database</source>
        <translation>не удалось создать базу данных</translation>
    </message>
    <message>
        <source>missing --file option</source>
        <translation>не задан параметр --file</translation>
    </message>
    <message>
        <source>missing action: give --init, --add, --get, --copy-to, --trace, --verify or --report</source>
        <translation>не задано действие: укажите --init, --add, --get, --copy-to, --trace, --verify или --report</translation>
    </message>
    <message>
        <source>missing --copy-to journal</source>
        <translation>не задан журнал для --copy-to</translation>
    </message>
    <message>
        <source>the PostgreSQL client library is missing (%1)</source>
        <translation>нет клиентской библиотеки PostgreSQL (%1)</translation>
    </message>
    <message>
        <source>the PostgreSQL client library %1 is too old</source>
        <translation>клиентская библиотека PostgreSQL %1 слишком старая</translation>
    </message>
    <message>
        <source>query value too long: %1 holds more than %2 bytes</source>
        <translation>слишком длинное значение запроса: %1 длиннее %2 байт</translation>
    </message>
    <message>
        <source>: error -</source>
        <translation>: ошибка -</translation>
    </message>
    <message>
        <source>no journal at </source>
        <translation>нет журнала по пути </translation>
    </message>
    <message>
        <source>unable to open journal: %1</source>
        <translation>не удалось открыть журнал: %1</translation>
    </message>
    <message>
        <source>unable to create database directory:</source>
        <translation>не удалось создать каталог базы данных:</translation>
    </message>
    <message>
        <source>: error - </source>
        <translation>: ошибка - </translation>
    </message>
    <message>
        <source>Qt&apos;s PostgreSQL driver is missing (package libqt5sql5-psql)</source>
        <translation>нет драйвера PostgreSQL для Qt (пакет libqt5sql5-psql)</translation>
    </message>
    <message>
        <source>the database&apos;s encoding is %1; the journal needs UTF8</source>
        <translation>кодировка базы данных %1, а журналу нужна UTF8</translation>
    </message>
    <message>
        <source>the connection to the server was lost</source>
        <translation>соединение с сервером потеряно</translation>
    </message>
    <message>
        <source>no journal in this database (table %1)</source>
        <translation>в этой базе данных нет журнала (таблицы %1)</translation>
    </message>
    <message>
        <source>the journal has lost its identity (table %1 is empty)</source>
        <translation>журнал потерял свой идентификатор (таблица %1 пуста)</translation>
    </message>
    <message>
        <source>empty option list</source>
        <translation>пустой список атрибутов</translation>
    </message>
    <message>
        <source>missing attribute &apos;%1&apos;: a record needs both &apos;job-id&apos; and &apos;job-name&apos;</source>
        <translation>нет атрибута «%1»: записи нужны и «job-id», и «job-name»</translation>
    </message>
    <message>
        <source>ignored query key:</source>
        <translation>ключ запроса не учитывается:</translation>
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
    <message>
        <source>source and target are the same journal</source>
        <translation>источник и приёмник — один и тот же журнал</translation>
    </message>
    <message>
        <source>a password does not belong in the journal address; use ~/.pgpass, PGPASSFILE or PGPASSWORD</source>
        <translation>пароль нельзя указывать в адресе журнала; используйте ~/.pgpass, PGPASSFILE или PGPASSWORD</translation>
    </message>
    <message>
        <source>a key passphrase does not belong in the journal address; give the journal a key without one, readable only by the print service</source>
        <translation>пароль ключа нельзя указывать в адресе журнала; дайте журналу ключ без пароля, доступный на чтение только службе печати</translation>
    </message>
    <message>
        <source>not a journal address: it must begin with postgresql:// or postgres://</source>
        <translation>это не адрес журнала: он должен начинаться с postgresql:// или postgres://</translation>
    </message>
    <message>
        <source>empty schema in the journal address</source>
        <translation>пустая схема в адресе журнала</translation>
    </message>
    <message>
        <source>out of memory reading the journal address</source>
        <translation>не хватило памяти для чтения адреса журнала</translation>
    </message>
    <message>
        <source>&apos;;&apos; is not allowed in the journal address</source>
        <translation>символ «;» в адресе журнала недопустим</translation>
    </message>
    <message>
        <source>sheet code does not verify</source>
        <translation>код листа не прошёл проверку</translation>
    </message>
    <message>
        <source>the journal %1 is locked by another process (PID %2)</source>
        <translation>журнал %1 заблокирован другим процессом (PID %2)</translation>
    </message>
    <message>
        <source>the journal %1 is locked by another process</source>
        <translation>журнал %1 заблокирован другим процессом</translation>
    </message>
    <message>
        <source>refusing to copy: the identity of %1 was changed (its chain began as another journal at record %2)</source>
        <translation>копирование отклонено: идентификатор журнала %1 изменён (его цепочка начиналась как цепочка другого журнала, запись %2)</translation>
    </message>
    <message>
        <source>refusing to copy: record %1 of %2 is in %3 already, as record %4; copied again it would be there twice</source>
        <translation>копирование отклонено: запись %1 журнала %2 уже есть в %3 как запись %4; скопированная снова, она оказалась бы там дважды</translation>
    </message>
    <message>
        <source>ignored query value:</source>
        <translation>значение запроса не учитывается:</translation>
    </message>
    <message>
        <source>the head of %1 (record %2)</source>
        <translation>подписанной вершины цепочки от %1 (запись %2)</translation>
    </message>
    <message>
        <source>%1 is not a journal: %2</source>
        <translation>%1 не является журналом: %2</translation>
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
        <source>Check that no record was changed, removed or inserted.</source>
        <translation>Проверить, что ни одна запись не изменена, не удалена и не добавлена в обход журнала.</translation>
    </message>
    <message>
        <source>Write a report of the records the query selects to an HTML file.</source>
        <translation>Записать отчёт по отобранным запросом записям в файл HTML.</translation>
    </message>
    <message>
        <source>The records a report takes, as --get selects them.</source>
        <translation>Записи для отчёта, отбираемые так же, как в --get.</translation>
    </message>
    <message>
        <source>With --verify: check the journal against the heads in a file, a system log or another journal (may be given more than once).</source>
        <translation>С --verify: сверить журнал с подписанными вершинами цепочки из файла, системного журнала или другого журнала (можно указать несколько раз).</translation>
    </message>
    <message>
        <source>Write a signed head after every N records (site file: HeadEvery).</source>
        <translation>Записывать подписанную вершину цепочки после каждых N записей (в файле настроек: HeadEvery).</translation>
    </message>
    <message>
        <source>Where heads go: syslog, a file&apos;s path, none (site file: HeadTo).</source>
        <translation>Куда отправлять вершины цепочки: syslog, путь к файлу, none (в файле настроек: HeadTo).</translation>
    </message>
</context>
</TS>

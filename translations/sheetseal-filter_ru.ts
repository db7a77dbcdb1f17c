<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main</name>
    <message>
        <source>Usage: sheetseal-enable-queue QUEUE</source>
        <translation>Использование: sheetseal-enable-queue ОЧЕРЕДЬ</translation>
    </message>
    <message>
        <source>Can not get the PPD of queue %1: %2</source>
        <translation>Не удалось получить PPD очереди %1: %2</translation>
    </message>
    <message>
        <source>Queue %1 already uses sheetseal-filter</source>
        <translation>Очередь %1 уже использует sheetseal-filter</translation>
    </message>
    <message>
        <source>The PPD of queue %1 has filters of its own; add this line to it by hand: %2</source>
        <translation>В PPD очереди %1 есть собственные фильтры; добавьте в него эту строку вручную: %2</translation>
    </message>
    <message>
        <source>Can not write %1</source>
        <translation>Не удалось записать %1</translation>
    </message>
    <message>
        <source>lpadmin could not update queue %1</source>
        <translation>lpadmin не смог обновить очередь %1</translation>
    </message>
    <message>
        <source>Queue %1 now marks its jobs with sheetseal-filter</source>
        <translation>Очередь %1 теперь маркирует задания фильтром sheetseal-filter</translation>
    </message>
    <message>
        <source>Can not run %1</source>
        <translation>Не удалось запустить %1</translation>
    </message>
    <message>
        <source>Ignoring sheetseal-stamp=%1</source>
        <translation>Параметр sheetseal-stamp=%1 не учитывается</translation>
    </message>
    <message>
        <source>The site requires a registration stamp</source>
        <translation>Настройки сайта требуют учётный штамп</translation>
    </message>
    <message>
        <source>Ignoring sheetseal-duplex-marks=%1</source>
        <translation>Параметр sheetseal-duplex-marks=%1 не учитывается</translation>
    </message>
    <message>
        <source>The site requires back-page marks</source>
        <translation>Настройки сайта требуют маркировку оборотов</translation>
    </message>
    <message>
        <source>Usage: sheetseal-filter job-id user title copies options [file]</source>
        <translation>Использование: sheetseal-filter номер-задания пользователь заголовок копии параметры [файл]</translation>
    </message>
    <message>
        <source>Invalid copy count %1</source>
        <translation>Неверное число копий %1</translation>
    </message>
    <message>
        <source>Job attribute %1 holds a line break</source>
        <translation>Атрибут задания %1 содержит перевод строки</translation>
    </message>
    <message>
        <source>Two-sided job: the registration stamp is printed as a page of its own</source>
        <translation>Двустороннее задание: учётный штамп печатается отдельной страницей</translation>
    </message>
    <message>
        <source>Can not read the job: %1</source>
        <translation>Не удалось прочитать задание: %1</translation>
    </message>
    <message>
        <source>Can not write the variables file: %1</source>
        <translation>Не удалось записать файл переменных: %1</translation>
    </message>
    <message>
        <source>The job can not be marked: %1</source>
        <translation>Задание невозможно маркировать: %1</translation>
    </message>
    <message>
        <source>Can not record the job in the journal %1: %2</source>
        <translation>Не удалось записать задание в журнал %1: %2</translation>
    </message>
    <message>
        <source>Can not write the registration stamp: %1</source>
        <translation>Не удалось записать учётный штамп: %1</translation>
    </message>
    <message>
        <source>Can not write the job: %1</source>
        <translation>Не удалось записать задание: %1</translation>
    </message>
    <message>
        <source>Can not read %1</source>
        <translation>Не удалось прочитать %1</translation>
    </message>
    <message>
        <source>Unknown key %1 in %2</source>
        <translation>Неизвестный ключ %1 в %2</translation>
    </message>
    <message>
        <source>Invalid value &quot;%1&quot; for %2 in %3</source>
        <translation>Неверное значение «%1» ключа %2 в %3</translation>
    </message>
    <message>
        <source>(the job&apos;s variables)</source>
        <translation>(переменные задания)</translation>
    </message>
    <message>
        <source>(the registration stamp)</source>
        <translation>(учётный штамп)</translation>
    </message>
    <message>
        <source>(the marked copy)</source>
        <translation>(размеченный экземпляр)</translation>
    </message>
    <message>
        <source>(the filter&apos;s temporary directory)</source>
        <translation>(временный каталог фильтра)</translation>
    </message>
    <message>
        <source>the temporary directory %1 is full</source>
        <translation>временный каталог %1 переполнен</translation>
    </message>
    <message>
        <source>the journal is locked by another process (PID %1)</source>
        <translation>журнал заблокирован другим процессом (PID %1)</translation>
    </message>
    <message>
        <source>Nothing to print: the page range %1 selects no page of the document</source>
        <translation>Печатать нечего: диапазон страниц %1 не выбирает ни одной страницы документа</translation>
    </message>
    <message>
        <source>Nothing to print: the job is empty</source>
        <translation>Печатать нечего: задание пустое</translation>
    </message>
    <message>
        <source>CUPS made the copies of this job before the filter, which makes them again: give the queue&apos;s PPD a Collate option (sheetseal-enable-queue adds one)</source>
        <translation>CUPS уже сделал экземпляры этого задания до фильтра, и фильтр сделает их ещё раз: добавьте в PPD очереди параметр Collate (его добавляет sheetseal-enable-queue)</translation>
    </message>
    <message>
        <source>The job has no page comments and Ghostscript could not split its pages: they are marked without page numbers</source>
        <translation>В задании нет комментариев страниц, и Ghostscript не смог разделить его на страницы: страницы размечаются без номеров</translation>
    </message>
    <message>
        <source>Can not create a temporary directory in %1: %2</source>
        <translation>Не удалось создать временный каталог в %1: %2</translation>
    </message>
    <message>
        <source>The marker format %1 puts no mark on page %2 of the job</source>
        <translation>Формат разметки %1 не ставит ни одной метки на страницу %2 задания</translation>
    </message>
    <message>
        <source>the journal is locked by another process</source>
        <translation>журнал заблокирован другим процессом</translation>
    </message>
    <message>
        <source>Ignoring sheetseal-marking=%1</source>
        <translation>Параметр sheetseal-marking=%1 не учитывается</translation>
    </message>
    <message>
        <source>The site requires render marking</source>
        <translation>Сайт требует маркировку с выполнением задания</translation>
    </message>
    <message>
        <source>(the marks)</source>
        <translation>(метки)</translation>
    </message>
    <message>
        <source>(the marked job)</source>
        <translation>(маркированное задание)</translation>
    </message>
    <message>
        <source>Render marking needs Ghostscript (gs), which is not installed</source>
        <translation>Для маркировки с выполнением задания нужен Ghostscript (gs), а он не установлен</translation>
    </message>
    <message>
        <source>The job can not be interpreted: %1</source>
        <translation>Задание нельзя выполнить: %1</translation>
    </message>
    <message>
        <source>The interpreted job can not be read: %1</source>
        <translation>Выполненное задание нельзя прочитать: %1</translation>
    </message>
    <message>
        <source>Can not write the sheets to mark: %1</source>
        <translation>Не удаётся записать листы для маркировки: %1</translation>
    </message>
    <message>
        <source>Can not write the marks: %1</source>
        <translation>Не удаётся записать метки: %1</translation>
    </message>
    <message>
        <source>The marks can not be made: %1</source>
        <translation>Метки нельзя построить: %1</translation>
    </message>
    <message>
        <source>The marks can not be put onto the sheets: %1</source>
        <translation>Метки нельзя наложить на листы: %1</translation>
    </message>
    <message>
        <source>%1 of %2 sheets carry their marks: nothing is printed</source>
        <translation>Метки есть на %1 из %2 листов: ничего не печатается</translation>
    </message>
    <message>
        <source>The marked job can not be written for the printer: %1</source>
        <translation>Маркированное задание нельзя записать для принтера: %1</translation>
    </message>
    <message>
        <source>Can not read the marked job: %1</source>
        <translation>Не удаётся прочитать маркированное задание: %1</translation>
    </message>
</context>
</TS>

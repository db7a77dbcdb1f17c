<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Guard</name>
    <message>
        <source>Usage: %1 job-id user title copies options [file]</source>
        <translation>Использование: %1 номер-задания пользователь название экземпляры параметры [файл]</translation>
    </message>
    <message>
        <source>Refused: job %1 holds a raw document, which a marked queue never prints, whatever proof it has</source>
        <translation>Отказано: задание %1 содержит документ без обработки (raw), который маркируемая очередь не печатает никогда, с каким бы доказательством он ни пришёл</translation>
    </message>
    <message>
        <source>The scheduler at %1 can not be asked about job %2: %3</source>
        <translation>Планировщик %1 недоступен для запроса о задании %2: %3</translation>
    </message>
    <message>
        <source>The scheduler at %1 does not say the format of job %2: %3</source>
        <translation>Планировщик %1 не сообщает формат задания %2: %3</translation>
    </message>
    <message>
        <source>no document format</source>
        <translation>нет формата документа</translation>
    </message>
</context>
<context>
    <name>JobInput</name>
    <message>
        <source>Can not read the job %1: %2</source>
        <translation>Не удалось прочитать задание %1: %2</translation>
    </message>
    <message>
        <source>Can not keep the job in %1: %2</source>
        <translation>Не удалось сохранить задание в %1: %2</translation>
    </message>
    <message>
        <source>Can not read the job: %1</source>
        <translation>Не удалось прочитать задание: %1</translation>
    </message>
</context>
<context>
    <name>JobProof</name>
    <message>
        <source>Can not write the job&apos;s proof in %1: %2</source>
        <translation>Не удалось записать подтверждение маркировки задания в %1: %2</translation>
    </message>
    <message>
        <source>Can not take the job&apos;s proof %1: %2</source>
        <translation>Не удалось забрать подтверждение маркировки задания %1: %2</translation>
    </message>
    <message>
        <source>its file was changed meanwhile</source>
        <translation>его файл тем временем изменён</translation>
    </message>
</context>
<context>
    <name>SchedulerSettings</name>
    <message>
        <source>Unknown user %1 (User in cups-files.conf)</source>
        <translation>Неизвестный пользователь %1 (User в cups-files.conf)</translation>
    </message>
    <message>
        <source>Unknown group %1 (Group in cups-files.conf)</source>
        <translation>Неизвестная группа %1 (Group в cups-files.conf)</translation>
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
    <name>Verdict</name>
    <message>
        <source>Refused: %1</source>
        <translation>Отказано: %1</translation>
    </message>
    <message>
        <source>Refused: the proof of marking of job %1 is damaged</source>
        <translation>Отказано: подтверждение маркировки задания %1 повреждено</translation>
    </message>
    <message>
        <source>Refused: the proof of marking of job %1 is not signed with the site key</source>
        <translation>Отказано: подтверждение маркировки задания %1 не подписано ключом сайта</translation>
    </message>
    <message>
        <source>Refused: the proof of marking given with job %1 is another job&apos;s</source>
        <translation>Отказано: подтверждение маркировки, пришедшее с заданием %1, относится к другому заданию</translation>
    </message>
    <message>
        <source>Nothing to print for job %1</source>
        <translation>В задании %1 нечего печатать</translation>
    </message>
    <message>
        <source>Refused: job %1 is a raw job, which a marked queue never prints (print it without -o raw)</source>
        <translation>Отказано: задание %1 передано без обработки (raw), а маркируемая очередь такие задания не печатает (печатайте без -o raw)</translation>
    </message>
    <message>
        <source>Refused: job %1 was not marked by sheetseal-filter</source>
        <translation>Отказано: задание %1 не маркировано фильтром sheetseal-filter</translation>
    </message>
    <message>
        <source>sheetseal-filter stopped job %1: nothing of it is printed</source>
        <translation>sheetseal-filter остановил задание %1: ничего из него не печатается</translation>
    </message>
    <message>
        <source>Refused: job %1 has %2 documents, and sheetseal-filter marked %3 of them</source>
        <translation>Отказано: в задании %1 документов: %2, а sheetseal-filter маркировал из них %3</translation>
    </message>
    <message>
        <source>Refused: the documents of job %1 can not be counted</source>
        <translation>Отказано: не удалось сосчитать документы задания %1</translation>
    </message>
    <message>
        <source>Refused: what reached the device is not what sheetseal-filter wrote for job %1</source>
        <translation>Отказано: на устройство пришло не то, что sheetseal-filter записал для задания %1</translation>
    </message>
    <message>
        <source>Job %1: every document marked by sheetseal-filter (%2)</source>
        <translation>Задание %1: все документы маркированы фильтром sheetseal-filter (%2)</translation>
    </message>
</context>
<context>
    <name>WrappedBackend</name>
    <message>
        <source>Can not run as user %1: %2</source>
        <translation>Не удалось перейти к пользователю %1: %2</translation>
    </message>
    <message>
        <source>The device URI %1 wraps no device: give it as %2:URI</source>
        <translation>URI устройства %1 не содержит устройства: укажите его в виде %2:URI</translation>
    </message>
    <message>
        <source>The device URI %1 names no file</source>
        <translation>URI устройства %1 не называет файла</translation>
    </message>
    <message>
        <source>File devices are not allowed (FileDevice in cups-files.conf): %1</source>
        <translation>Устройства-файлы запрещены (FileDevice в cups-files.conf): %1</translation>
    </message>
    <message>
        <source>No backend %1 for the device URI %2</source>
        <translation>Нет бэкенда %1 для URI устройства %2</translation>
    </message>
    <message>
        <source>The backend %1 has insecure permissions: it must be root&apos;s and writable by root only</source>
        <translation>У бэкенда %1 небезопасные права: он должен принадлежать root и быть доступен на запись только ему</translation>
    </message>
    <message>
        <source>Can not read the job: %1</source>
        <translation>Не удалось прочитать задание: %1</translation>
    </message>
    <message>
        <source>The backend %1 needs root, but the guard runs as user %2: install the guard with mode 0700</source>
        <translation>Бэкенду %1 нужны права root, но охранный бэкенд работает от пользователя %2: установите его с правами 0700</translation>
    </message>
    <message>
        <source>Can not run the backend %1: %2</source>
        <translation>Не удалось запустить бэкенд %1: %2</translation>
    </message>
    <message>
        <source>Can not write %1: %2</source>
        <translation>Не удалось записать %1: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Can not get the PPD of queue %1: %2</source>
        <translation>Не удалось получить PPD очереди %1: %2</translation>
    </message>
    <message>
        <source>Queue %1 already uses sheetseal-filter</source>
        <translation>Очередь %1 уже использует sheetseal-filter</translation>
    </message>
    <message>
        <source>Can not write %1</source>
        <translation>Не удалось записать %1</translation>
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
        <source>Can not create a temporary directory in %1: %2</source>
        <translation>Не удалось создать временный каталог в %1: %2</translation>
    </message>
    <message>
        <source>The marker format %1 puts no mark on page %2 of the job</source>
        <translation>Формат разметки %1 не ставит ни одной метки на страницу %2 задания</translation>
    </message>
    <message>
        <source>Can not get the device of queue %1: %2</source>
        <translation>Не удалось получить устройство очереди %1: %2</translation>
    </message>
    <message>
        <source>Queue %1 does not use sheetseal-filter</source>
        <translation>Очередь %1 не использует sheetseal-filter</translation>
    </message>
    <message>
        <source>Can not change queue %1: %2; nor restore it: %3: check it with lpstat -v %1</source>
        <translation>Не удалось изменить очередь %1: %2; не удалось и восстановить её: %3: проверьте её командой lpstat -v %1</translation>
    </message>
    <message>
        <source>Can not change queue %1 (it is left as it was): %2</source>
        <translation>Не удалось изменить очередь %1 (она оставлена как была): %2</translation>
    </message>
    <message>
        <source>Queue %1 no longer marks its jobs; its device is %2</source>
        <translation>Очередь %1 больше не маркирует задания; её устройство: %2</translation>
    </message>
    <message>
        <source>Queue %1 now marks its jobs with sheetseal-filter; its device %2 prints only what the filter marked</source>
        <translation>Очередь %1 теперь маркирует задания фильтром sheetseal-filter; её устройство %2 печатает только то, что маркировал фильтр</translation>
    </message>
    <message>
        <source>Can not hash the job&apos;s output: %1</source>
        <translation>Не удалось вычислить хеш вывода задания: %1</translation>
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
        <source>The marked job can not be written for the printer: %1</source>
        <translation>Маркированное задание нельзя записать для принтера: %1</translation>
    </message>
    <message>
        <source>Can not read the marked job: %1</source>
        <translation>Не удаётся прочитать маркированное задание: %1</translation>
    </message>
    <message>
        <source>the server does not show it to this user</source>
        <translation>сервер не показывает его этому пользователю</translation>
    </message>
    <message>
        <source>No print server answers at %1 (the server CUPS_SERVER or client.conf names)</source>
        <translation>Сервер печати по адресу %1 не отвечает (это сервер, заданный в CUPS_SERVER или client.conf)</translation>
    </message>
    <message>
        <source>Queue %1 can not be marked: its printer takes neither PostScript nor PDF but through the filters of its PPD</source>
        <translation>Очередь %1 нельзя маркировать: её принтер принимает PostScript и PDF только через фильтры своего PPD</translation>
    </message>
    <message>
        <source>%1; without it the guard prints nothing, so queue %2 is left as it was: make the key with sheetseal-enable-queue --make-key</source>
        <translation>%1; без него охранный бэкенд ничего не печатает, поэтому очередь %2 оставлена как была: создайте ключ командой sheetseal-enable-queue --make-key</translation>
    </message>
    <message>
        <source>Made the site key %1</source>
        <translation>Создан ключ сайта %1</translation>
    </message>
    <message>
        <source>The site key %1 is there already; it is kept as it is</source>
        <translation>Ключ сайта %1 уже есть; он оставлен как есть</translation>
    </message>
    <message>
        <source>The job took longer than %1 s in the queue&apos;s filters; it was stopped</source>
        <translation>Задание пробыло в фильтрах очереди дольше %1 с и было остановлено</translation>
    </message>
    <message>
        <source>The job took longer than %1 s to interpret; it was stopped</source>
        <translation>Выполнение задания заняло больше %1 с; оно остановлено</translation>
    </message>
    <message>
        <source>The job took more than %1 s of processor time to interpret; it was stopped</source>
        <translation>Выполнение задания заняло больше %1 с процессорного времени; оно остановлено</translation>
    </message>
    <message>
        <source>The job needed more than %1 MB of memory to interpret; it was stopped</source>
        <translation>Для выполнения задания потребовалось больше %1 МБ памяти; оно остановлено</translation>
    </message>
    <message>
        <source>Can not make the site key %1: there is no group %2 (make it with addgroup --system %2)</source>
        <translation>Не удаётся создать ключ сайта %1: нет группы %2 (создайте её командой addgroup --system %2)</translation>
    </message>
    <message>
        <source>Usage: sheetseal-enable-queue [--undo] QUEUE | --make-key [GROUP]</source>
        <translation>Использование: sheetseal-enable-queue [--undo] ОЧЕРЕДЬ | --make-key [ГРУППА]</translation>
    </message>
    <message>
        <source>Queue %1 has no time limit of its own again: its jobs are cancelled after the server&apos;s MaxJobTime</source>
        <translation>У очереди %1 снова нет собственного предела времени: её задания отменяются по MaxJobTime сервера</translation>
    </message>
    <message>
        <source>Queue %1 cancels a job after %2 s (job-cancel-after-default; it was %3)</source>
        <translation>Очередь %1 отменяет задание через %2 с (job-cancel-after-default; было: %3)</translation>
    </message>
    <message>
        <source>the server&apos;s MaxJobTime</source>
        <translation>MaxJobTime сервера</translation>
    </message>
    <message>
        <source>none</source>
        <translation>без предела</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1, so queue %2 is left as it was</source>
        <translation>%1, поэтому очередь %2 оставлена как была</translation>
    </message>
    <message>
        <source>The job can not be read as PDF: %1</source>
        <translation>Задание нельзя прочитать как PDF: %1</translation>
    </message>
    <message>
        <source>Can not read marker format file %1</source>
        <translation>Не удалось прочитать файл формата маркера %1</translation>
    </message>
    <message>
        <source>Can not write the marked job: %1</source>
        <translation>Не удаётся записать маркированное задание: %1</translation>
    </message>
    <message>
        <source>%1, so queue %2 is left as it was</source>
        <translation>%1, поэтому очередь %2 оставлена как была</translation>
    </message>
    <message>
        <source>Queue %1 now marks its jobs with sheetseal-filter, every job as PDF since its printer takes PDF; its device %2 prints only what the filter marked</source>
        <translation>Очередь %1 теперь маркирует задания фильтром sheetseal-filter, каждое как PDF, так как её принтер принимает PDF; её устройство %2 печатает только то, что маркировал фильтр</translation>
    </message>
    <message>
        <source>Queue %1 now marks its jobs with sheetseal-filter by render marking, every job as PDF written as PostScript for its printer; its device %2 prints only what the filter marked</source>
        <translation>Очередь %1 теперь маркирует задания фильтром sheetseal-filter с выполнением задания, каждое как PDF, записанный для принтера в PostScript; её устройство %2 печатает только то, что маркировал фильтр</translation>
    </message>
    <message>
        <source>CUPS made the copies of this job before the filter, which makes them again: put the *cupsManualCopies line of the queue&apos;s PPD out of use (sheetseal-enable-queue does)</source>
        <translation>CUPS уже сделал экземпляры этого задания до фильтра, и фильтр сделает их ещё раз: выведите из употребления строку *cupsManualCopies в PPD очереди (это делает sheetseal-enable-queue)</translation>
    </message>
    <message>
        <source>%1 in %2 is no longer used: the filter marks jobs in its own process</source>
        <translation>%1 в %2 больше не используется: фильтр маркирует задания в собственном процессе</translation>
    </message>
    <message>
        <source>The job is a PDF document sent as PostScript, which a PostScript printer can not print: send it as PDF</source>
        <translation>Задание — документ PDF, отправленный как PostScript, а принтер PostScript не может его напечатать: отправьте его как PDF</translation>
    </message>
    <message>
        <source>The job has no page comments, and its pages can not be counted without Ghostscript (gs), which is not installed</source>
        <translation>В задании нет комментариев страниц, а без Ghostscript (gs), который не установлен, его страницы не сосчитать</translation>
    </message>
    <message>
        <source>The job has no page comments, and Ghostscript could not count its pages: %1</source>
        <translation>В задании нет комментариев страниц, и Ghostscript не смог сосчитать его страницы: %1</translation>
    </message>
    <message>
        <source>The pages of the job can not be counted: it is not printed</source>
        <translation>Страницы задания не удалось сосчитать: оно не печатается</translation>
    </message>
    <message>
        <source>Queue %1 is no longer guarded; its PPD keeps the sheetseal-filter line it had before it was enabled; its device is %2</source>
        <translation>Очередь %1 больше не охраняется; в её PPD остаётся строка sheetseal-filter, которая была там до включения; её устройство: %2</translation>
    </message>
</context>
</TS>

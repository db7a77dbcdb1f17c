<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>PostScriptMarker</name>
    <message>
        <source>Can not open output file %1 for writing</source>
        <translation>Не удалось открыть выходной файл %1 для записи</translation>
    </message>
    <message>
        <source>Can not write output file %1</source>
        <translation>Не удалось записать выходной файл %1</translation>
    </message>
    <message>
        <source>Can not open template file %1</source>
        <translation>Не удалось открыть файл шаблона %1</translation>
    </message>
    <message>
        <source>Can not open input file %1</source>
        <translation>Не удалось открыть входной файл %1</translation>
    </message>
    <message>
        <source>Can not read input file %1</source>
        <translation>Не удалось прочитать входной файл %1</translation>
    </message>
    <message>
        <source>No pages was found in file %1</source>
        <translation>В файле %1 не найдено ни одной страницы</translation>
    </message>
    <message>
        <source>Page %1 of file %2 has no showpagereal line: not a page-marked document</source>
        <translation>На странице %1 файла %2 нет строки showpagereal: документ не маркирован постранично</translation>
    </message>
    <message>
        <source>Warning: a DSC block of the input never ends; its embedded documents and data are read as part of the job</source>
        <translation>Предупреждение: блок DSC во входном файле не закрыт; вложенные документы и данные читаются как часть задания</translation>
    </message>
    <message>
        <source>Can not open glyph list %1</source>
        <translation>Не удалось открыть список глифов %1</translation>
    </message>
    <message>
        <source>Can not open charset file %1</source>
        <translation>Не удалось открыть файл кодировки %1</translation>
    </message>
    <message>
        <source>No character ranges in charset file %1</source>
        <translation>В файле кодировки %1 нет ни одного диапазона символов</translation>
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
    <name>main</name>
    <message>
        <source>PostScript file kolvane generator</source>
        <translation>Генератор учётного штампа для файлов PostScript</translation>
    </message>
    <message>
        <source>Template file name marker</source>
        <translation>Имя файла шаблона маркера</translation>
    </message>
    <message>
        <source>File name with marker variable values</source>
        <translation>Имя файла со значениями переменных маркера</translation>
    </message>
    <message>
        <source>Output PostScript file name</source>
        <translation>Имя выходного файла PostScript</translation>
    </message>
    <message>
        <source>Copies number</source>
        <translation>Число копий</translation>
    </message>
    <message>
        <source>Embed kolvane after last page</source>
        <translation>Вставить учётный штамп после последней страницы</translation>
    </message>
    <message>
        <source>path</source>
        <translation>путь</translation>
    </message>
    <message>
        <source>Marker template file %1 doesn&apos;t exist</source>
        <translation>Файл шаблона маркера %1 не существует</translation>
    </message>
    <message>
        <source>Variables file %1 doesn&apos;t exist</source>
        <translation>Файл переменных %1 не существует</translation>
    </message>
    <message>
        <source>PostScript file &quot;%1&quot; doesn&apos;t exist</source>
        <translation>Файл PostScript «%1» не существует</translation>
    </message>
    <message>
        <source>Can not read marker variables file %1</source>
        <translation>Не удалось прочитать файл переменных маркера %1</translation>
    </message>
    <message>
        <source>Can not find marker definition file %1</source>
        <translation>Не найден файл определений маркера %1</translation>
    </message>
    <message>
        <source>Can not read marker definition file %1</source>
        <translation>Не удалось прочитать файл определений маркера %1</translation>
    </message>
    <message>
        <source>Output file %1 is the same file as %2</source>
        <translation>Выходной файл %1 совпадает с файлом %2</translation>
    </message>
    <message>
        <source>Marker shift or position %1 is out of range, %2 is used instead</source>
        <translation>Сдвиг или позиция маркера %1 вне допустимого диапазона, используется %2</translation>
    </message>
    <message>
        <source>Marker text of %1 bytes is too long for a code</source>
        <translation>Текст маркера длиной %1 байт не помещается в код</translation>
    </message>
    <message>
        <source>Uncorrect copies value &quot;%1&quot;: the number of copies is a whole number of at least 1</source>
        <translation>Неверное число копий «%1»: число копий должно быть целым, не меньше 1</translation>
    </message>
</context>
</TS>

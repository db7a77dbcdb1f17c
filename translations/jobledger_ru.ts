<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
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
</context>
</TS>

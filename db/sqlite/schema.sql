-- Scans database schema for SQLite. A catalog that does not exist yet is
-- created with it (SQLite on first open, PostgreSQL by the setup step).
-- Later tables are appended here; every statement may run again on an
-- existing catalog.

CREATE TABLE IF NOT EXISTS Preferences (
    PreferenceId INTEGER NOT NULL,
    MachineName VARCHAR(64) NOT NULL,
    Preferences TEXT,
    PRIMARY KEY (PreferenceId, MachineName)
);

CREATE TABLE IF NOT EXISTS TaskConfiguration (
    TaskConfigId INTEGER NOT NULL PRIMARY KEY,
    TaskDesc VARCHAR(128),
    MaxTaskTime INTEGER,
    LastModifiedDate TEXT
);

CREATE TABLE IF NOT EXISTS ScriptTasks (
    ScriptTaskId INTEGER PRIMARY KEY AUTOINCREMENT,
    TaskConfigId INTEGER,
    XMLScript TEXT
);

CREATE TABLE IF NOT EXISTS ValidIndicies (
    TableName VARCHAR(64) NOT NULL PRIMARY KEY,
    NextValidIndice INTEGER
);

CREATE TABLE IF NOT EXISTS StartupParameters (
    ScanId INTEGER,
    StartingPage VARCHAR(256),
    SiteRoot VARCHAR(256),
    InternetSiteRoot VARCHAR(256),
    Reserved5 INTEGER,
    home_page_type INTEGER,
    agent INTEGER,
    case_sensitive INTEGER,
    Reserved9 INTEGER,
    level_limit INTEGER,
    num_scanning_threads INTEGER,
    slow_threshold INTEGER,
    Reserved13 INTEGER,
    honor_robots INTEGER,
    check_external_links INTEGER,
    read_image_data INTEGER,
    verify_html INTEGER,
    parse_orphans INTEGER,
    parse_non_html INTEGER,
    ignore_action_tag INTEGER,
    parse_javaserverpages INTEGER,
    Reserved22 INTEGER,
    parse_option_value INTEGER,
    ignore_unknown_certificate INTEGER,
    no_head_requests INTEGER,
    max_download_size INTEGER,
    unique_uris INTEGER,
    SelectName VARCHAR(128),
    SelectOnChange VARCHAR(128),
    orphans_to_ignore TEXT,
    exclude_paths TEXT,
    exclude_paths2 TEXT,
    exclude_exception_paths2 TEXT,
    server_names TEXT,
    server_names2 TEXT,
    HTML_extensions TEXT,
    realms TEXT,
    aliases TEXT,
    SessionID TEXT,
    ProxyAddress VARCHAR(256),
    ProxyExceptions VARCHAR(256),
    ProxyUsername VARCHAR(32),
    ProxyPassword VARCHAR(32),
    Reserved44 INTEGER,
    FtpServer VARCHAR(48),
    FtpUsername VARCHAR(32),
    FtpPassword VARCHAR(32),
    FtpStartingPath VARCHAR(256),
    TaskId INTEGER,
    corvisk TEXT,
    CompanionScripts TEXT,
    Reserved52 INTEGER,
    Reserved53 INTEGER,
    HtmlReportLocation VARCHAR(256),
    Reserved55 INTEGER
);

CREATE TABLE IF NOT EXISTS Sentrels (
    SentrelID INTEGER,
    ScanID INTEGER,
    ResourceID INTEGER,
    SentrelSeverity INTEGER,
    SentrelName VARCHAR(64),
    SentrelDescription VARCHAR(256),
    SentrelStatement VARCHAR(256),
    SentrelCategory VARCHAR(64)
);

CREATE TABLE IF NOT EXISTS SentrelTests (
    SentrelTestID INTEGER,
    ScanID INTEGER,
    TestDescription VARCHAR(256),
    MatchCount INTEGER,
    MatchOp INTEGER,
    RegexFlags INTEGER,
    ChainedExpr INTEGER,
    RegularExpression VARCHAR(512),
    Target INTEGER
);

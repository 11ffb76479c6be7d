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

-- The outcome of a script player's package run for a database task.
CREATE TABLE IF NOT EXISTS ScriptDetails (
    TaskLogId INTEGER,
    ScriptName VARCHAR(100),
    IEVersion VARCHAR(50),
    FailedOperation VARCHAR(200),
    FailedOperationDetails VARCHAR(400),
    TimeOfFailedOperation TEXT,
    LogFile TEXT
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

-- The tables of a scan export: each data file loads into the table of its
-- name, its columns in the order the row writers write them.
-- The scan row: its counters and state; the post-scan SQL completes it.
CREATE TABLE IF NOT EXISTS SiteProperties (
    ScanId INTEGER,
    ClientId INTEGER,
    failed_assertions INTEGER,
    internal_links INTEGER,
    external_links INTEGER,
    broken_internal INTEGER,
    broken_external INTEGER,
    broken_links INTEGER,
    broken_anchors INTEGER,
    pages_with_broken_links INTEGER,
    pages_with_broken_anchors INTEGER,
    pages_with_failed_sentrels INTEGER,
    pages_with_missing_alt_text INTEGER,
    pages_with_missing_title INTEGER,
    pages_with_missing_author INTEGER,
    pages_with_missing_keywords INTEGER,
    pages_with_missing_description INTEGER,
    pages_with_duplicate_title INTEGER,
    pages_with_duplicate_keywords INTEGER,
    pages_with_duplicate_description INTEGER,
    heavy_pages INTEGER,
    heavy_images INTEGER,
    heavy_documents INTEGER,
    slow_pages INTEGER,
    pages_with_quality_issue INTEGER,
    not_verified INTEGER,
    pages_with_forms INTEGER,
    pages_with_frames INTEGER,
    pages_with_java INTEGER,
    pages_with_java_script INTEGER,
    pages_with_vbscript INTEGER,
    pages_with_activex INTEGER,
    pages_with_pthreep INTEGER,
    pages_without_pthreep INTEGER,
    scan_start_time TEXT,
    scan_end_time TEXT,
    size_of_site INTEGER,
    num_levels INTEGER,
    scan_status INTEGER,
    status_string VARCHAR(64),
    server_type VARCHAR(260),
    kkunknown INTEGER,
    kkhtml INTEGER,
    kktext INTEGER,
    kkgif INTEGER,
    kkjpeg INTEGER,
    kkxbm INTEGER,
    kkpdf INTEGER,
    kkvideo INTEGER,
    kksound INTEGER,
    kkmail_to INTEGER,
    kkcgi INTEGER,
    kkexecutable INTEGER,
    kkzip INTEGER,
    kkgzip INTEGER,
    kkjava INTEGER,
    kkactivex_kind INTEGER,
    kkftp INTEGER,
    kkgopher INTEGER,
    kkmap INTEGER,
    kkvantrel_bookmark INTEGER,
    kkdirectory INTEGER,
    kknews INTEGER,
    kktelnet INTEGER,
    kkpassword INTEGER,
    kkpostscript INTEGER,
    kkcompressed INTEGER,
    kkframekind INTEGER,
    kknetdata INTEGER,
    kkkvt_sitemap INTEGER,
    kkjavascript_kind INTEGER,
    kkpng INTEGER,
    kkcss INTEGER,
    kknotes_database INTEGER,
    kknotes_document INTEGER,
    kknotes_view INTEGER,
    kknotes_form INTEGER,
    kknotes_navigator INTEGER,
    kknotes_search INTEGER,
    kknotes_agent INTEGER,
    kkword_document INTEGER,
    kkexcel_document INTEGER,
    kkpowerpoint_document INTEGER,
    kkwordperfect_document INTEGER,
    kkflash_document INTEGER,
    kkbarf INTEGER,
    kkjavaserver_page INTEGER,
    kkdotnetwebservice INTEGER,
    pthreep_errors INTEGER,
    links_with_missing_alt INTEGER,
    starting_uri VARCHAR(260),
    pages_with_tidy INTEGER,
    pages_stale INTEGER,
    failed_sentrels INTEGER,
    duplicate_titles INTEGER,
    duplicate_keywords INTEGER,
    duplicate_descriptions INTEGER,
    kkpbm_image INTEGER,
    kkppm_image INTEGER,
    kkxpm INTEGER,
    kkopenoffice_writer INTEGER,
    kkopenoffice_calc INTEGER,
    kkopenoffice_impress INTEGER,
    kkssredirection INTEGER
);

-- One row per resource of a scan.
CREATE TABLE IF NOT EXISTS ResourceProperties (
    ScanId INTEGER,
    ResourceID INTEGER,
    md5 VARCHAR(33),
    request_type INTEGER,
    kind INTEGER,
    status INTEGER,
    location INTEGER,
    level_found INTEGER,
    robot_exclude INTEGER,
    throughHttp INTEGER,
    redirection_count INTEGER,
    attributes INTEGER,
    i_width INTEGER,
    i_height INTEGER,
    i_components INTEGER,
    i_precision INTEGER,
    i_bit_depth INTEGER,
    policy_class INTEGER,
    has_form_content INTEGER,
    has_frame_content INTEGER,
    has_vbscript_content INTEGER,
    has_javascript_content INTEGER,
    has_activex_content INTEGER,
    has_java_content INTEGER,
    has_flash_content INTEGER,
    has_pwdprotc_content INTEGER,
    has_forbidacc_content INTEGER,
    has_css_content INTEGER,
    has_xml_content INTEGER,
    has_xsl_content INTEGER,
    has_bad_base_href INTEGER,
    has_invalid_uri INTEGER,
    request_time INTEGER,
    last_modified TEXT,
    created TEXT,
    file_size INTEGER,
    parent INTEGER,
    duplicate INTEGER,
    policy_id INTEGER,
    policy_name VARCHAR(64),
    prf_id INTEGER,
    Title VARCHAR(128),
    BackGround VARCHAR(260),
    redirected_to INTEGER,
    content_location VARCHAR(260),
    base_href VARCHAR(260),
    path_to_data VARCHAR(260),
    short_uri VARCHAR(260),
    uri TEXT,
    o_uri TEXT,
    request_header TEXT,
    response_header TEXT
);

CREATE TABLE IF NOT EXISTS MetaData (
    ResourceID INTEGER,
    TableID INTEGER,
    m_name VARCHAR(32),
    m_content VARCHAR(3500)
);

CREATE TABLE IF NOT EXISTS OutboundLinks (
    ResourceID INTEGER,
    TableID INTEGER,
    OutResourceID INTEGER,
    count_of INTEGER,
    outbound_type INTEGER,
    request_type INTEGER,
    kind INTEGER,
    img_width INTEGER,
    img_height INTEGER,
    tag VARCHAR(64),
    plugin_name VARCHAR(128),
    o_uri TEXT,
    uri TEXT,
    level_found INTEGER,
    referrer TEXT,
    lp_parent_id INTEGER
);

CREATE TABLE IF NOT EXISTS BrokenAnchors (
    ResourceID INTEGER,
    TableID INTEGER,
    br_key INTEGER,
    br_label VARCHAR(64)
);

CREATE TABLE IF NOT EXISTS Anchors (
    ResourceID INTEGER,
    TableID INTEGER,
    label VARCHAR(64)
);

CREATE TABLE IF NOT EXISTS MissingAltTags (
    ResourceID INTEGER,
    TableID INTEGER,
    img_link VARCHAR(260)
);

CREATE TABLE IF NOT EXISTS Requests (
    ResourceID INTEGER,
    TableID INTEGER,
    request_type INTEGER,
    http_ret_code INTEGER,
    request_error_code INTEGER,
    request_start VARCHAR(30),
    request_end VARCHAR(30),
    read_start VARCHAR(30),
    read_end VARCHAR(30),
    request_error VARCHAR(128)
);

CREATE TABLE IF NOT EXISTS FailedSentrels (
    ResourceID INTEGER,
    SentrelID INTEGER,
    SentrelTestID INTEGER,
    ScanID INTEGER
);

CREATE TABLE IF NOT EXISTS P3PPolicyFiles (
    ScanId INTEGER,
    policy_id INTEGER,
    md5 VARCHAR(33),
    uri TEXT,
    status INTEGER,
    errors TEXT,
    warnings TEXT,
    prf_id INTEGER
);

CREATE TABLE IF NOT EXISTS P3PReferenceFiles (
    ScanId INTEGER,
    prf_id INTEGER,
    md5 VARCHAR(33),
    uri TEXT,
    status INTEGER,
    errors TEXT,
    warnings TEXT
);

CREATE TABLE IF NOT EXISTS SetCookie (
    ResourceID INTEGER,
    TableID INTEGER,
    name VARCHAR(64),
    path VARCHAR(260),
    domain VARCHAR(64),
    privacy_classification INTEGER,
    is_persistent INTEGER,
    is_third_party INTEGER,
    expires TEXT,
    value TEXT
);

-- The memory figures of the engine at the end of a scan.
CREATE TABLE IF NOT EXISTS Memtrack (
    ScanId INTEGER,
    low INTEGER,
    high INTEGER,
    average INTEGER,
    snapshots INTEGER
);

-- The built-in subtable of the parsers' errors.
CREATE TABLE IF NOT EXISTS ProcessingError (
    ResourceID INTEGER,
    errorID INTEGER,
    plugin_guid VARCHAR(37),
    plugin_name VARCHAR(128),
    error_severity INTEGER,
    error_message VARCHAR(260)
);

-- Filled by the post-scan SQL from the links, redirections and duplicates.
CREATE TABLE IF NOT EXISTS InboundLinks (
    ResourceID INTEGER,
    ReferrerID INTEGER
);

CREATE TABLE IF NOT EXISTS PageElements (
    ScanId INTEGER,
    page_id INTEGER,
    element_size INTEGER
);

CREATE TABLE IF NOT EXISTS Tidy (
    ResourceID INTEGER
);

CREATE TABLE IF NOT EXISTS SpellCheck (
    ResourceID INTEGER,
    ErrorCount INTEGER
);

-- The numbered metrics of a scan.
CREATE TABLE IF NOT EXISTS SiteProperties2 (
    ScanID INTEGER,
    PropertyID INTEGER,
    PropertyValue INTEGER
);

CREATE TABLE IF NOT EXISTS ClientsLastScan (
    ClientId INTEGER,
    starting_uri VARCHAR(260),
    ScanId INTEGER,
    TaskLogId INTEGER,
    JobLogId INTEGER,
    TaskDesc VARCHAR(128),
    TaskConfigId INTEGER
);

CREATE TABLE IF NOT EXISTS TasksLog (
    TaskLogId INTEGER,
    TaskDesc VARCHAR(128),
    TaskConfigId INTEGER,
    JobLogId INTEGER
);

CREATE TABLE IF NOT EXISTS JobsLog (
    JobLogId INTEGER,
    ClientName VARCHAR(64)
);

CREATE TABLE IF NOT EXISTS Clients (
    ClientId INTEGER,
    ClientName VARCHAR(64)
);

CREATE INDEX IF NOT EXISTS IX_SiteProperties_ScanId ON SiteProperties (ScanId);
-- The post-scan counts pick a scan's resources by status, location and kind:
-- with the id in the index too, most of them never read the wide rows.
CREATE INDEX IF NOT EXISTS IX_ResourceProperties_ScanId_status_location_kind
    ON ResourceProperties (ScanId, status, location, kind, ResourceID);
CREATE INDEX IF NOT EXISTS IX_ResourceProperties_ResourceID ON ResourceProperties (ResourceID);
CREATE INDEX IF NOT EXISTS IX_MetaData_ResourceID_m_name ON MetaData (ResourceID, m_name);
CREATE INDEX IF NOT EXISTS IX_OutboundLinks_ResourceID_OutResourceID ON OutboundLinks (ResourceID, OutResourceID);
CREATE INDEX IF NOT EXISTS IX_OutboundLinks_OutResourceID ON OutboundLinks (OutResourceID);
CREATE INDEX IF NOT EXISTS IX_BrokenAnchors_ResourceID ON BrokenAnchors (ResourceID);
CREATE INDEX IF NOT EXISTS IX_Anchors_ResourceID ON Anchors (ResourceID);
CREATE INDEX IF NOT EXISTS IX_MissingAltTags_ResourceID ON MissingAltTags (ResourceID);
CREATE INDEX IF NOT EXISTS IX_Requests_ResourceID ON Requests (ResourceID);
CREATE INDEX IF NOT EXISTS IX_FailedSentrels_ResourceID_SentrelID ON FailedSentrels (ResourceID, SentrelID);
CREATE INDEX IF NOT EXISTS IX_FailedSentrels_ScanID ON FailedSentrels (ScanID);
CREATE INDEX IF NOT EXISTS IX_Sentrels_ScanID ON Sentrels (ScanID);
CREATE INDEX IF NOT EXISTS IX_SentrelTests_ScanID ON SentrelTests (ScanID);
CREATE INDEX IF NOT EXISTS IX_StartupParameters_ScanId ON StartupParameters (ScanId);
CREATE INDEX IF NOT EXISTS IX_P3PPolicyFiles_ScanId ON P3PPolicyFiles (ScanId);
CREATE INDEX IF NOT EXISTS IX_P3PReferenceFiles_ScanId ON P3PReferenceFiles (ScanId);
CREATE INDEX IF NOT EXISTS IX_SetCookie_ResourceID ON SetCookie (ResourceID);
-- The inbound links are read by the linked resource only (a page's own links
-- are OutboundLinks'): an index by the referrer made them a third dearer to
-- fill.
CREATE INDEX IF NOT EXISTS IX_InboundLinks_ResourceID ON InboundLinks (ResourceID);
CREATE INDEX IF NOT EXISTS IX_PageElements_ScanId_page_id ON PageElements (ScanId, page_id);
CREATE INDEX IF NOT EXISTS IX_Tidy_ResourceID ON Tidy (ResourceID);
CREATE INDEX IF NOT EXISTS IX_SpellCheck_ResourceID ON SpellCheck (ResourceID);
CREATE INDEX IF NOT EXISTS IX_SiteProperties2_ScanID_PropertyID ON SiteProperties2 (ScanID, PropertyID);
CREATE INDEX IF NOT EXISTS IX_ProcessingError_ResourceID ON ProcessingError (ResourceID);

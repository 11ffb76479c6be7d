-- Post-scan processing of one scan in the scans database (SQLite).
-- The engine runs these batches in this order, in one transaction, after the
-- scan's rows are loaded. Each batch starts with a line "-- batch: <label>"
-- and runs until the next one (lines "-- also: <label>" name the further
-- steps it does, logged after its own); a line "-- fills: <table>" in a batch names
-- the table it adds rows to (a table that holds no rows yet gets its indexes
-- made after the batch, one sort instead of an insert per row). Placeholders
-- "%{name}" are filled in first: numbers as they are, %{suri_domain} and
-- %{StaleDate} with their quotes doubled, %{SystemCatalog} as a checked plain
-- name (the attached catalog of the task tables TasksLog, JobsLog and
-- Clients), %{FirstResourceID} and %{LastResourceID} the lowest and highest
-- id of the scan's resources (NULL without any), read once before the batches;
-- "x %{InScan}" tests x for the id of one of the scan's resources: "BETWEEN"
-- that range when the scan's resources fill it, else "IN" their list.
-- A batch's lines after "-- read apart:" are a query that a connection of its
-- own runs while the batches write: it sees the scan as its export committed
-- it, so it reads nothing that a batch changes (InboundLinks, SiteProperties2,
-- ClientsLastScan, ValidIndicies, the columns of SiteProperties set here) and
-- nothing of the attached catalog; the statement after "-- with each row:" then
-- writes each of its rows in the batch's place, its values bound to the "?"
-- in order, after the batch's own statements.
-- Pages are kinds 1, 10 and 26; own resources have location 0 or 3, outside
-- ones 1 or 2; status 1 is valid, 0 broken.

-- batch: Updating SiteProperties Client and Group values
UPDATE SiteProperties SET ClientId = (
    SELECT c.ClientId
    FROM StartupParameters p
    JOIN %{SystemCatalog}.TasksLog t ON t.TaskLogId = p.TaskId
    JOIN %{SystemCatalog}.JobsLog j ON j.JobLogId = t.JobLogId
    JOIN %{SystemCatalog}.Clients c ON c.ClientName = j.ClientName
    WHERE p.ScanId = %{ScanID}
    LIMIT 1)
WHERE ScanId = %{ScanID};

-- batch: Generating inbound links from outbound links
-- fills: InboundLinks
-- The unary plus keeps the planner from probing the (ResourceID,
-- OutResourceID) index with every pair of the scan's ids, which grows with
-- the square of the scan; the links are found by ResourceID alone.
INSERT INTO InboundLinks (ResourceID, ReferrerID)
SELECT o.OutResourceID, o.ResourceID
FROM OutboundLinks o
WHERE o.ResourceID %{InScan}
  AND +o.OutResourceID %{InScan};

-- batch: Generating inbound links from Redirections
INSERT INTO InboundLinks (ResourceID, ReferrerID)
SELECT r.redirected_to, r.ResourceID
FROM ResourceProperties r
WHERE r.ScanId = %{ScanID}
  AND r.redirected_to %{InScan};

-- batch: Generating inbound links from Duplicates
INSERT INTO InboundLinks (ResourceID, ReferrerID)
SELECT r.ResourceID, r.duplicate
FROM ResourceProperties r
WHERE r.ScanId = %{ScanID}
  AND r.duplicate %{InScan};

-- batch: Calculating numPagesNoAuthor
-- also: Calculating numPagesMissingTitle
-- also: Calculating numPagesDuplicateTitle
-- also: Calculating numPagesMissingKeywords
-- also: Calculating numPagesDuplicateKeywords
-- also: Calculating numPagesMissingDescription
-- also: Calculating numPagesDuplicateDescription
-- also: Calculating duplicate titles,keywords, and descriptions
-- also: Calculating numHeavyDocuments
-- also: Calculating numHeavyPages
-- also: Calculating numHeavyImages
-- also: Calculating slow pages.
-- also: Calculating numPagesImagesNoAlt
-- also: Calculating numMailToLinks
-- also: Calculating pages_with_tidy
-- also: Calculating number of stale pages
-- One read for these rows, which each set columns of the scan's row:
-- one pass over the scan's resources gives every count of its own; the
-- groupings and the counts over other tables are one row each beside it.
-- Without a scan start time the date is empty and no page counts as stale.
-- The pass reads the wide rows: it takes them by the scan's range of ids
-- (the order they were loaded in, page after page) rather than from the
-- index by scan, status and kind, which visits them out of order; the range
-- holds every resource of the scan, and the scan's id still decides. LIKE
-- ignores the case of ASCII letters as lower() folds them.
-- read apart:
SELECT * FROM (
    SELECT
        COUNT(CASE WHEN r.kind IN (1, 10, 26) AND r.location = 0 AND r.status = 1
                        AND NOT EXISTS (SELECT 1 FROM MetaData m
                                        WHERE m.ResourceID = r.ResourceID AND lower(m.m_name) = 'author'
                                          AND m.m_content IS NOT NULL AND m.m_content <> '') THEN 1 END),
        COUNT(CASE WHEN r.kind IN (1, 10) AND r.location = 0 AND r.status = 1
                        AND (r.Title IS NULL OR r.Title = '') THEN 1 END),
        COUNT(CASE WHEN r.kind IN (1, 10) AND r.location = 0 AND r.status = 1
                        AND NOT EXISTS (SELECT 1 FROM MetaData m
                                        WHERE m.ResourceID = r.ResourceID AND lower(m.m_name) = 'keywords'
                                          AND m.m_content IS NOT NULL AND m.m_content <> '') THEN 1 END),
        COUNT(CASE WHEN r.kind IN (1, 10, 26) AND r.location = 0 AND r.status = 1
                        AND NOT EXISTS (SELECT 1 FROM MetaData m
                                        WHERE m.ResourceID = r.ResourceID AND lower(m.m_name) = 'description'
                                          AND m.m_content IS NOT NULL AND m.m_content <> '') THEN 1 END),
        COUNT(CASE WHEN r.location = 0 AND r.status = 1 AND r.kind IN (39, 40, 6, 2, 24, 33, 41, 42)
                        AND r.file_size > %{HeavyDocThresh} THEN 1 END),
        COUNT(CASE WHEN r.location = 0 AND r.status = 1 AND r.kind IN (5, 4, 3, 30)
                        AND r.file_size > %{HeavyImageThresh} THEN 1 END),
        COUNT(CASE WHEN r.location IN (0, 3) AND r.kind IN (1, 10, 26) AND r.status = 1
                        AND COALESCE(r.file_size, 0)
                            + COALESCE((SELECT SUM(e.element_size) FROM PageElements e
                                        WHERE e.page_id = r.ResourceID AND e.ScanId = %{ScanID}), 0)
                            >= %{SlowThresh} THEN 1 END),
        COUNT(CASE WHEN r.short_uri LIKE 'mailto%' THEN 1 END),
        COUNT(CASE WHEN r.status = 1 AND r.location = 0 AND r.kind IN (1, 10, 26)
                        AND '%{StaleDate}' <> '' AND r.last_modified < '%{StaleDate}' THEN 1 END)
    FROM ResourceProperties r
    WHERE r.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID} AND +r.ScanId = %{ScanID}) pass,
    (
        SELECT COALESCE(SUM(g.n), 0), COUNT(*) FROM (
            SELECT COUNT(*) AS n FROM ResourceProperties r
            WHERE r.ScanId = %{ScanID} AND r.kind IN (1, 10) AND r.location = 0 AND r.status = 1
              AND r.Title IS NOT NULL AND r.Title <> ''
            GROUP BY r.Title HAVING COUNT(*) > 1) g) titles,
    (
        SELECT COALESCE(SUM(g.n), 0), COUNT(*) FROM (
            SELECT COUNT(*) AS n FROM MetaData m
            JOIN ResourceProperties r ON r.ResourceID = m.ResourceID
            WHERE r.ScanId = %{ScanID} AND r.location = 0 AND r.status = 1
              AND lower(m.m_name) = 'keywords' AND m.m_content IS NOT NULL AND m.m_content <> ''
            GROUP BY m.m_content HAVING COUNT(*) > 1) g) keywords,
    (
        SELECT COALESCE(SUM(g.n), 0), COUNT(*) FROM (
            SELECT COUNT(*) AS n FROM MetaData m
            JOIN ResourceProperties r ON r.ResourceID = m.ResourceID
            WHERE r.ScanId = %{ScanID} AND r.location = 0 AND r.status = 1
              AND lower(m.m_name) = 'description' AND m.m_content IS NOT NULL AND m.m_content <> ''
            GROUP BY m.m_content HAVING COUNT(*) > 1) g) descriptions,
    (
        SELECT COUNT(*) FROM (
            SELECT r.ResourceID FROM ResourceProperties r
            JOIN PageElements e ON e.page_id = r.ResourceID AND e.ScanId = %{ScanID}
            WHERE r.ScanId = %{ScanID}
            GROUP BY r.ResourceID, r.file_size
            HAVING COALESCE(r.file_size, 0) + SUM(COALESCE(e.element_size, 0)) > %{HeavyPageThresh}) h) heavy,
    (
        SELECT COUNT(DISTINCT r.ResourceID) FROM MissingAltTags a
        JOIN ResourceProperties r ON r.ResourceID = a.ResourceID
        WHERE r.ScanId = %{ScanID} AND r.kind IN (1, 10, 26) AND r.status = 1 AND r.location = 0) alt,
    (
        SELECT COUNT(DISTINCT t.ResourceID) FROM Tidy t
        JOIN ResourceProperties r ON r.ResourceID = t.ResourceID
        WHERE r.ScanId = %{ScanID}) tidy;
-- with each row:
UPDATE SiteProperties SET (pages_with_missing_author, pages_with_missing_title, pages_with_missing_keywords,
                           pages_with_missing_description, heavy_documents, heavy_images, slow_pages, kkmail_to,
                           pages_stale, pages_with_duplicate_title, duplicate_titles, pages_with_duplicate_keywords,
                           duplicate_keywords, pages_with_duplicate_description, duplicate_descriptions, heavy_pages,
                           pages_with_missing_alt_text, pages_with_tidy) =
    (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
WHERE ScanId = %{ScanID};

-- batch: Calculating number of pages with broken links
-- The links are found from the few broken targets (by ResourceID); as a
-- join the planner went from every page of the scan through all its links.
UPDATE SiteProperties SET pages_with_broken_links = (
    SELECT COUNT(DISTINCT i.ReferrerID) FROM InboundLinks i
    WHERE i.ResourceID IN (SELECT ResourceID FROM ResourceProperties WHERE ScanId = %{ScanID} AND status = 0)
      AND +i.ReferrerID IN (SELECT ResourceID FROM ResourceProperties
                            WHERE ScanId = %{ScanID} AND location IN (0, 3) AND kind IN (1, 10, 26)))
WHERE ScanId = %{ScanID};

-- batch: Calculating number of failed sentrels
-- read apart:
SELECT COUNT(*) FROM (
    SELECT DISTINCT f.SentrelID, f.SentrelTestID FROM FailedSentrels f
    JOIN Sentrels s ON s.SentrelID = f.SentrelID AND s.ScanID = %{ScanID}
    WHERE f.ScanID = %{ScanID} AND s.SentrelSeverity <= %{SentrelSeverity}) d;
-- with each row:
UPDATE SiteProperties SET failed_sentrels = ? WHERE ScanId = %{ScanID};

-- batch: Calculating number of pages with broken anchors
-- read apart:
SELECT COUNT(DISTINCT b.ResourceID) FROM BrokenAnchors b
JOIN ResourceProperties r ON r.ResourceID = b.ResourceID
WHERE r.ScanId = %{ScanID} AND r.location = 0;
-- with each row:
UPDATE SiteProperties SET pages_with_broken_anchors = ? WHERE ScanId = %{ScanID};

-- batch: Updating ClientsLastScan table
DELETE FROM ClientsLastScan
WHERE ClientId = (SELECT ClientId FROM SiteProperties WHERE ScanId = %{ScanID})
  AND starting_uri = (SELECT starting_uri FROM SiteProperties WHERE ScanId = %{ScanID});
INSERT INTO ClientsLastScan
SELECT s.ClientId, s.starting_uri, s.ScanId, t.TaskLogId, t.JobLogId, t.TaskDesc, t.TaskConfigId
FROM SiteProperties s
JOIN StartupParameters p ON p.ScanId = s.ScanId
JOIN %{SystemCatalog}.TasksLog t ON t.TaskLogId = p.TaskId
WHERE s.ScanId = %{ScanID} AND t.TaskConfigId IS NOT NULL;

-- batch: Updating ValidIndicies
INSERT INTO ValidIndicies (TableName, NextValidIndice)
SELECT 'SiteProperties', 0 WHERE NOT EXISTS (SELECT 1 FROM ValidIndicies WHERE TableName = 'SiteProperties');
INSERT INTO ValidIndicies (TableName, NextValidIndice)
SELECT 'ResourceProperties', 0 WHERE NOT EXISTS (SELECT 1 FROM ValidIndicies WHERE TableName = 'ResourceProperties');
UPDATE ValidIndicies SET NextValidIndice = 1 + COALESCE((SELECT MAX(ScanID) FROM SiteProperties), 0)
WHERE TableName = 'SiteProperties';
UPDATE ValidIndicies SET NextValidIndice = 1 + COALESCE((SELECT MAX(ResourceID) FROM ResourceProperties), 0)
WHERE TableName = 'ResourceProperties';

-- Metrics of the scan in SiteProperties2 (ScanID, PropertyID, PropertyValue).
-- Sub-selects over FailedSentrels, InboundLinks and SetCookie keep to the
-- scan's range of resource ids.

-- batch: Calculating the number of Failed Site Rules
-- read apart:
SELECT %{ScanID}, 5, COUNT(*) FROM Sentrels WHERE ScanID = %{ScanID} AND ResourceID = 0;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Calculating the number of spelling errors
-- The errors and the checked resources of one search: the sum, then the count.
-- read apart:
WITH spelling AS (
    SELECT COALESCE(SUM(sc.ErrorCount), 0) AS errors, COUNT(*) AS checked FROM SpellCheck sc
    WHERE sc.ResourceID %{InScan})
SELECT %{ScanID}, 6, errors FROM spelling
UNION ALL
SELECT %{ScanID}, 7, checked FROM spelling
ORDER BY 2;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- rule: 200 PEPP_DataCollectionForm any Calculating the number of pages that collect data
-- rule: 201 PESP_DataLeaks any Calculating the number of pages that have a data leak
-- rule: 202 PESP_SecureDataLeaks secure-by-scan Calculating the number of secure pages that have a data leak
-- rule: 203 PELP_NonSecureDataCollection not-secure Counting non-secure pages that collect data
-- rule: 204 PPCP_DataCollectionNoPrivacyStatement any Counting pages that collect data with no link to a privacy statement
-- rule: 300 PECOPPA_ChildDataCollection any Counting child-oriented pages that collect PII
-- rule: 301 PECOPPA_ChildDataCollectionNoPrivacyStatement any Counting child-oriented pages that collect PII, with no link to privacy statement
-- rule: 302 PECOPPA_ChildAgeCollectionPIICollection any Pages that collect age info and PII from children
-- rule: 303 PECOPPA_ChildAgeDisplay any Pages that display ages to children
-- rule: 400 PEPP_PIICollection any Counting Pages That Collect PII
-- rule: 401 PESP_PII any Counting pages with links to PII
-- rule: 402 PESP_PIIDataLeaks any Counting pages that collect PII and have a dataleak.
-- rule: 403 PELP_NonSecurePIICollection not-secure Counting nonsecure pages that have nonsecure PII forms
-- rule: 404 PPCP_PIINoPrivacyStatement any Counting pages that collect PII and have no link to privacy statement
-- rule: 405 PELP_PIICollectionWithNoOpt any Counting pages that collect PII with no Opt

-- batch: Counting Web Beacons
DELETE FROM SiteProperties2 WHERE ScanID = %{ScanID} AND PropertyID = 500;
-- read apart:
SELECT %{ScanID}, 500, COUNT(*) FROM ResourceProperties b
WHERE b.ScanId = %{ScanID} AND b.location IN (1, 2) AND b.status = 1 AND b.kind IN (3, 4, 5, 30)
  AND (b.file_size <= %{WebBeaconThresh} OR b.file_size IS NULL);
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting Pages with Web Beacons
-- The pages are those that link to a beacon: the beacons are found once and
-- their referrers through their inbound links (CROSS JOIN keeps that order),
-- instead of every page's links being searched for one.
DELETE FROM SiteProperties2 WHERE ScanID = %{ScanID} AND PropertyID = 501;
INSERT INTO SiteProperties2
SELECT %{ScanID}, 501, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.status = 1 AND p.location IN (0, 3) AND p.kind IN (1, 10, 26)
  AND p.ResourceID IN (
      SELECT i.ReferrerID FROM ResourceProperties b CROSS JOIN InboundLinks i
      WHERE b.ScanId = %{ScanID} AND b.location IN (1, 2) AND b.status = 1 AND b.kind IN (3, 4, 5, 30)
        AND (b.file_size <= %{WebBeaconThresh} OR b.file_size IS NULL)
        AND i.ResourceID = b.ResourceID
        AND i.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID});

-- The cookie batches share the suspicious-cookie condition and the
-- cookie-setting page set: the resources with such a cookie row and every
-- resource that links to one of them (outbound types 0, 1, 4 and 6).
-- Cookies are searched by the scan's id range; the unary plus keeps the
-- planner from probing them with every id of the scan when there are few.

-- batch: Counting suspicious cookies
-- read apart:
WITH scan AS (SELECT scan_start_time AS started FROM SiteProperties WHERE ScanId = %{ScanID})
SELECT %{ScanID}, 600, COUNT(*) FROM SetCookie c, scan
WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
  AND +c.ResourceID %{InScan}
  AND ((c.is_persistent = 1 AND c.expires > datetime(scan.started, '+5 years'))
       OR (c.is_persistent = 0 AND c.expires IS NOT NULL)
       OR c.expires < scan.started
       OR c.privacy_classification < 2);
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting pages with suspicious cookies
-- read apart:
WITH scan AS (SELECT scan_start_time AS started FROM SiteProperties WHERE ScanId = %{ScanID}),
setters AS (
    SELECT DISTINCT c.ResourceID FROM SetCookie c, scan
    WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
      AND ((c.is_persistent = 1 AND c.expires > datetime(scan.started, '+5 years'))
           OR (c.is_persistent = 0 AND c.expires IS NOT NULL)
           OR c.expires < scan.started
           OR c.privacy_classification < 2))
SELECT %{ScanID}, 601, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26)
  AND (p.ResourceID IN (SELECT ResourceID FROM setters)
       OR p.ResourceID IN (SELECT o.ResourceID FROM OutboundLinks o
                           WHERE o.outbound_type IN (0, 1, 4, 6) AND o.OutResourceID IN (SELECT ResourceID FROM setters)));
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Calculating number of external cookies.
-- read apart:
SELECT %{ScanID}, 602, COUNT(*) FROM SetCookie c
WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
  AND +c.ResourceID %{InScan}
  AND lower(c.Domain) NOT LIKE lower('%%{suri_domain}');
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting my cookies (yum!)
-- read apart:
SELECT %{ScanID}, 603, COUNT(*) FROM SetCookie c
WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
  AND +c.ResourceID %{InScan};
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting Pages that Set Cookies
-- read apart:
WITH setters AS (
    SELECT DISTINCT c.ResourceID FROM SetCookie c
    WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID})
SELECT %{ScanID}, 604, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26) AND p.location IN (0, 3)
  AND (p.ResourceID IN (SELECT ResourceID FROM setters)
       OR p.ResourceID IN (SELECT o.ResourceID FROM OutboundLinks o
                           WHERE o.outbound_type IN (0, 1, 4, 6) AND o.OutResourceID IN (SELECT ResourceID FROM setters)));
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting Third Party Links that Set Cookies
-- read apart:
SELECT %{ScanID}, 605, COUNT(DISTINCT r.ResourceID) FROM ResourceProperties r
JOIN SetCookie c ON c.ResourceID = r.ResourceID
WHERE r.ScanId = %{ScanID} AND r.location IN (1, 2) AND c.value IS NOT NULL;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting pages that set persistent cookies
-- read apart:
WITH setters AS (
    SELECT DISTINCT c.ResourceID FROM SetCookie c
    WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
      AND c.is_persistent <> 0)
SELECT %{ScanID}, 606, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26) AND p.location IN (0, 3)
  AND (p.ResourceID IN (SELECT ResourceID FROM setters)
       OR p.ResourceID IN (SELECT o.ResourceID FROM OutboundLinks o
                           WHERE o.outbound_type IN (0, 1, 4, 6) AND o.OutResourceID IN (SELECT ResourceID FROM setters)));
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting pages that set external cookies
-- read apart:
WITH setters AS (
    SELECT DISTINCT c.ResourceID FROM SetCookie c
    WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
      AND lower(c.Domain) NOT LIKE lower('%%{suri_domain}'))
SELECT %{ScanID}, 607, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26) AND p.location IN (0, 3)
  AND (p.ResourceID IN (SELECT ResourceID FROM setters)
       OR p.ResourceID IN (SELECT o.ResourceID FROM OutboundLinks o
                           WHERE o.outbound_type IN (0, 1, 4, 6) AND o.OutResourceID IN (SELECT ResourceID FROM setters)));
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting pages with low IE6 privacy compliance
-- read apart:
SELECT %{ScanID}, 608, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26) AND p.location IN (0, 3) AND p.policy_class < 2;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting cookies with low IE6 privacy compliance
-- read apart:
SELECT %{ScanID}, 609, COUNT(*) FROM SetCookie c
WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
  AND +c.ResourceID %{InScan}
  AND c.privacy_classification < 2;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting Third Party Content resources
-- read apart:
SELECT %{ScanID}, 700, COUNT(*) FROM ResourceProperties r
WHERE r.ScanId = %{ScanID} AND r.location IN (1, 2) AND r.kind IN (3, 4, 5, 14, 15, 29, 30, 31, 43);
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting third party links
-- read apart:
SELECT %{ScanID}, 701, COUNT(*) FROM ResourceProperties r WHERE r.ScanId = %{ScanID} AND r.location = 1;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting Pages With third party content
-- The referrers of the third-party content, found from it as the beacons' are.
INSERT INTO SiteProperties2
SELECT %{ScanID}, 702, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.status = 1 AND p.location IN (0, 3) AND p.kind IN (1, 10, 26)
  AND p.ResourceID IN (
      SELECT i.ReferrerID FROM ResourceProperties t CROSS JOIN InboundLinks i
      WHERE t.ScanId = %{ScanID} AND t.location IN (1, 2) AND t.kind IN (3, 4, 5, 14, 15, 29, 30, 31, 43)
        AND i.ResourceID = t.ResourceID
        AND i.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID});

-- batch: Counting Pages With third party links
INSERT INTO SiteProperties2
SELECT %{ScanID}, 703, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.status = 1 AND p.location IN (0, 3) AND p.kind IN (1, 10, 26)
  AND p.ResourceID IN (
      SELECT i.ReferrerID FROM ResourceProperties t CROSS JOIN InboundLinks i
      WHERE t.ScanId = %{ScanID} AND t.location = 1
        AND i.ResourceID = t.ResourceID
        AND i.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID});

-- rule: 800 PPCP_NoPrivacyText any Counting pages with no privacy text
-- rule: 801 PPCP_NoPrivacyGraphic any Counting pages with no privacy graphic

-- batch: Counting pages without P3P Policy
-- read apart:
SELECT %{ScanID}, 802, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.status = 1 AND p.location IN (0, 3) AND p.kind IN (1, 10, 26)
  AND p.policy_id IS NULL;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- rule: 803 PPCP_NoPrivacyStatement any Counting pages with no link to privacy statement
-- rule: 804 PE_PrivacyPolicies any Counting number of privacy policies

-- batch: Counting P3P Policy Files, and with errors
-- The files, then those with errors.
-- read apart:
SELECT %{ScanID}, 807, COUNT(DISTINCT r.policy_id) FROM ResourceProperties r
WHERE r.ScanId = %{ScanID} AND r.status = 1 AND r.location IN (0, 3) AND r.policy_id IS NOT NULL
UNION ALL
SELECT %{ScanID}, 805, COUNT(*) FROM P3PPolicyFiles f
WHERE f.ScanID = %{ScanID} AND f.status <> 0
  AND f.policy_id IN (SELECT r.policy_id FROM ResourceProperties r
                      WHERE r.ScanId = %{ScanID} AND r.status = 1 AND r.location IN (0, 3)
                        AND r.policy_id IS NOT NULL)
ORDER BY 2 DESC;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting P3P PRFs, and with errors
-- The files, then those with errors.
-- read apart:
SELECT %{ScanID}, 808, COUNT(DISTINCT r.prf_id) FROM ResourceProperties r
WHERE r.ScanId = %{ScanID} AND r.status = 1 AND r.location IN (0, 3) AND r.prf_id IS NOT NULL
UNION ALL
SELECT %{ScanID}, 806, COUNT(*) FROM P3PReferenceFiles f
WHERE f.ScanID = %{ScanID} AND f.status <> 0
  AND f.prf_id IN (SELECT r.prf_id FROM ResourceProperties r
                   WHERE r.ScanId = %{ScanID} AND r.status = 1 AND r.location IN (0, 3)
                     AND r.prf_id IS NOT NULL)
ORDER BY 2 DESC;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting pages WITH P3P Policy
-- read apart:
SELECT %{ScanID}, 809, COUNT(*) FROM ResourceProperties p
WHERE p.ScanId = %{ScanID} AND p.status = 1 AND p.location IN (0, 3) AND p.kind IN (1, 10, 26)
  AND p.policy_id > 0;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting all P3P Policy files
-- read apart:
SELECT %{ScanID}, 810, COUNT(*) FROM P3PPolicyFiles WHERE ScanID = %{ScanID};
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting all P3P Policy Reference Files
-- read apart:
SELECT %{ScanID}, 811, COUNT(*) FROM P3PReferenceFiles WHERE ScanID = %{ScanID};
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- rule: 900 PECOPPA_PolicyWith3PButNoOpt any Counting policies with 'third party' but no 'opt-in/out'
-- rule: 901 PECOPPA_PolicyWithNoParentalConsent any Counting polices without Parental Consent
-- rule: 902 PEOMB_PolicyWithoutPrivacyAct any Counting policies without 'Privacy Act'

-- batch: Counting pages that work at various IE privacy levels
-- The pages are counted by level in one pass; a level without pages counts 0.
-- read apart:
WITH levels(k) AS (VALUES (0), (1), (2), (3), (4), (5))
SELECT %{ScanID}, 1000 + levels.k, COALESCE(counted.n, 0)
FROM levels LEFT JOIN (
    SELECT p.policy_class AS k, COUNT(*) AS n FROM ResourceProperties p
    WHERE p.ScanId = %{ScanID} AND p.kind IN (1, 10, 26) AND p.location IN (0, 3)
    GROUP BY p.policy_class) counted ON counted.k = levels.k
ORDER BY levels.k;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- batch: Counting cookies that work at various privacy levels
-- read apart:
WITH levels(k) AS (VALUES (0), (1), (2), (3), (4))
SELECT %{ScanID}, 1006 + levels.k, COALESCE(counted.n, 0)
FROM levels LEFT JOIN (
    SELECT c.privacy_classification AS k, COUNT(*) AS n FROM SetCookie c
    WHERE c.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}
      AND +c.ResourceID IN (SELECT ResourceID FROM ResourceProperties
                            WHERE ScanId = %{ScanID} AND location IN (0, 3))
    GROUP BY c.privacy_classification) counted ON counted.k = levels.k
ORDER BY levels.k;
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- quality: 2 unweighted Calculating unweighted Site Quality Quotient
-- quality: 1 weighted Calculating weighted Site Quality Quotient
-- privacy: 4 unweighted Calculating the unweighted SitePrivacyQuotient
-- privacy: 3 weighted Calculating the weighted SitePrivacyQuotient

-- batch: Calculating updateScanEndTime
UPDATE SiteProperties SET scan_end_time = strftime('%Y-%m-%d %H:%M:%f', 'now') WHERE ScanId = %{ScanID};

-- The shared forms of the lines "-- rule:", "-- quality:" and "-- privacy:"
-- above; each of those lines is one batch of this form, in its place.
-- %{RuleScope} narrows the pages (secure or not), %{RuleFailures} picks the
-- failures of the scan (by the id range, or by the scan id).
-- The failing resources are listed once and each page is looked up in the
-- list from its index entry; a test per page read every page's row first.

-- template: rule
-- read apart:
SELECT %{ScanID}, %{RuleID}, COUNT(*) FROM ResourceProperties r
WHERE r.ScanId = %{ScanID} AND r.status = 1 AND r.location IN (0, 3) %{RuleScope}
  AND r.ResourceID IN (
      SELECT f.ResourceID FROM FailedSentrels f
      WHERE %{RuleFailures}
        AND f.SentrelID = (SELECT s.SentrelID FROM Sentrels s
                           WHERE s.ScanID = %{ScanID} AND s.SentrelName = '%{RuleName}' LIMIT 1));
-- with each row:
INSERT INTO SiteProperties2 VALUES (?, ?, ?);

-- Each term is a problem count of the scan's row times its factor and the
-- weight %{TermWeight} of its level (lvl), limited to 0 ... n (the own HTML
-- pages); problems of level 5 have no term. 10000 means no problem at all.

-- template: quality
DELETE FROM SiteProperties2 WHERE ScanID = %{ScanID} AND PropertyID = %{QuotientID};
WITH sp AS (SELECT * FROM SiteProperties WHERE ScanId = %{ScanID}),
terms(lvl, factor, value) AS (
    SELECT %{pm_broken_links}, 1, pages_with_broken_links FROM sp
    UNION ALL SELECT %{pm_broken_anchors}, 1, pages_with_broken_anchors FROM sp
    UNION ALL SELECT %{pm_failed_sentrels}, 1, pages_with_failed_sentrels FROM sp
    UNION ALL SELECT %{pm_missing_alt_text}, 1, pages_with_missing_alt_text FROM sp
    UNION ALL SELECT %{pm_missing_title}, 1, pages_with_missing_title FROM sp
    UNION ALL SELECT %{pm_missing_author}, 1, pages_with_missing_author FROM sp
    UNION ALL SELECT %{pm_missing_keywords}, 1, pages_with_missing_keywords FROM sp
    UNION ALL SELECT %{pm_missing_description}, 1, pages_with_missing_description FROM sp
    UNION ALL SELECT %{pm_duplicate_title}, 1, pages_with_duplicate_title FROM sp
    UNION ALL SELECT %{pm_duplicate_keywords}, 1, pages_with_duplicate_keywords FROM sp
    UNION ALL SELECT %{pm_duplicate_description}, 1, pages_with_duplicate_description FROM sp
    UNION ALL SELECT %{pm_html_validation}, 1, pages_with_tidy FROM sp
    UNION ALL SELECT %{pm_stale_content}, 1, pages_stale FROM sp
    UNION ALL SELECT %{pm_failed_sentrels}, 5, failed_assertions FROM sp
    UNION ALL SELECT %{pm_broken_links}, 5, broken_links FROM sp
    UNION ALL SELECT %{pm_missing_alt_text}, 5, links_with_missing_alt FROM sp
    UNION ALL SELECT %{pm_duplicate_title}, 5, duplicate_titles FROM sp
    UNION ALL SELECT %{pm_duplicate_keywords}, 5, duplicate_keywords FROM sp
    UNION ALL SELECT %{pm_duplicate_description}, 5, duplicate_descriptions FROM sp
    UNION ALL SELECT %{pm_heavy_pages}, 5, heavy_pages FROM sp
    UNION ALL SELECT %{pm_heavy_documents}, 5, heavy_documents FROM sp
    UNION ALL SELECT %{pm_heavy_images}, 5, heavy_images FROM sp
    UNION ALL SELECT %{pm_slow_pages}, 5, slow_pages FROM sp),
pages AS (SELECT COALESCE((SELECT kkhtml FROM sp), 0) * 1.0 AS n),
counted AS (
    SELECT MIN(MAX(%{TermWeight} * factor * COALESCE(value, 0), 0), pages.n) AS x
    FROM terms, pages WHERE lvl <> 5)
INSERT INTO SiteProperties2
SELECT %{ScanID}, %{QuotientID},
       CASE WHEN q.n = 0 OR q.cnt = 0 THEN 0 ELSE CAST(10000 - 10000.0 * q.total / (q.cnt * q.n) AS INTEGER) END
FROM (SELECT pages.n AS n, (SELECT COUNT(*) FROM counted) AS cnt, (SELECT SUM(x) FROM counted) AS total
      FROM pages) q;

-- The privacy terms are metrics of SiteProperties2; the two P3P terms are the
-- policy (reference) files with errors scaled to the pages.

-- template: privacy
DELETE FROM SiteProperties2 WHERE ScanID = %{ScanID} AND PropertyID = %{QuotientID};
WITH metric(id, value) AS (
    SELECT PropertyID, MAX(PropertyValue) FROM SiteProperties2 WHERE ScanID = %{ScanID} GROUP BY PropertyID),
pages AS (SELECT COALESCE((SELECT kkhtml FROM SiteProperties WHERE ScanId = %{ScanID}), 0) AS n),
levels(lvl, id) AS (
    VALUES (%{priv_pw_dataleaks}, 201), (%{priv_pw_dataleaks_secure}, 202), (%{priv_ptcd_nonsecure}, 203),
           (%{priv_ptcd_nl2ps}, 204), (%{priv_ptcd_fromchildren}, 300), (%{priv_ptc_pii_dataleak}, 402),
           (%{priv_ptc_pii_nonsecure}, 403), (%{priv_ptc_pii_nl2ps}, 404), (%{priv_ptc_pii_nooptinout}, 405),
           (%{priv_pw_webbeacons}, 501), (%{priv_pw_suspectcookies}, 601), (%{priv_pt_setpersistentcookies}, 606),
           (%{priv_pt_setexternalcookies}, 607), (%{priv_pwo_privacytext}, 800), (%{priv_pwo_privacygraphic}, 801),
           (%{priv_pwo_p3ppolicy}, 802), (%{priv_pw_nl2ps}, 803), (%{pw_poor_ie6_privacy_compliance}, 608)),
p3p(lvl, files, errors) AS (
    VALUES (%{p3p_pf_with_errors},
            COALESCE((SELECT value FROM metric WHERE id = 807), 0), COALESCE((SELECT value FROM metric WHERE id = 805), 0)),
           (%{p3p_prf_with_errors},
            COALESCE((SELECT value FROM metric WHERE id = 808), 0), COALESCE((SELECT value FROM metric WHERE id = 806), 0))),
terms(lvl, value) AS (
    SELECT levels.lvl, COALESCE((SELECT value FROM metric WHERE metric.id = levels.id), 0) FROM levels
    UNION ALL
    SELECT p3p.lvl, CASE WHEN p3p.files > 0 THEN pages.n * p3p.errors / p3p.files ELSE p3p.files END FROM p3p, pages),
counted AS (
    SELECT MIN(MAX(%{TermWeight} * value, 0), pages.n) AS x FROM terms, pages WHERE lvl <> 5)
INSERT INTO SiteProperties2
SELECT %{ScanID}, %{QuotientID},
       CASE WHEN q.n = 0 OR q.cnt = 0 THEN 0 ELSE CAST(10000 - 10000.0 * q.total / (q.cnt * q.n) AS INTEGER) END
FROM (SELECT pages.n AS n, (SELECT COUNT(*) FROM counted) AS cnt, (SELECT SUM(x) FROM counted) AS total
      FROM pages) q;

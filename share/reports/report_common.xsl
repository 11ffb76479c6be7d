<?xml version="1.0" encoding="UTF-8"?>
<!-- Shared parts of the HTML report pages: the parameters every page may
     receive, the page frame with its navigation, and the paged row table.
     Every value is written as text, so the transformer escapes it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN" doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>

  <xsl:param name="broken_links" select="0"/>
  <xsl:param name="pgswbroken_links" select="0"/>
  <xsl:param name="broken_anchors" select="0"/>
  <xsl:param name="pgswbroken_anchors" select="0"/>
  <xsl:param name="sentrels" select="0"/>
  <xsl:param name="slowpages" select="0"/>
  <xsl:param name="permmoved" select="0"/>
  <xsl:param name="orphans" select="0"/>
  <xsl:param name="current_time_date" select="''"/>
  <xsl:param name="root_report" select="'summary.html'"/>

  <xsl:variable name="style">
    body { font-family: sans-serif; margin: 1em 2em; color: #222; }
    h1 { font-size: 1.4em; border-bottom: 2px solid #36c; }
    table { border-collapse: collapse; margin: 0.5em 0; }
    th, td { border: 1px solid #bbb; padding: 2px 6px; text-align: left; vertical-align: top; }
    th { background: #e8eef8; }
    .nav a { margin-right: 1em; }
    .time { color: #666; font-size: 0.9em; }
  </xsl:variable>

  <!-- The file of page n of a list: "name.html", then "name2.html" ... -->
  <xsl:template name="page-file">
    <xsl:param name="name"/>
    <xsl:param name="n" select="1"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 1"><xsl:value-of select="concat($name, $n, '.html')"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="concat($name, '.html')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="nav-link">
    <xsl:param name="flag"/>
    <xsl:param name="name"/>
    <xsl:param name="label"/>
    <xsl:if test="number($flag) != 0">
      <a href="{$name}.html"><xsl:value-of select="$label"/></a>
    </xsl:if>
  </xsl:template>

  <!-- Links to the overview pages and to every list the set holds. -->
  <xsl:template name="navigation">
    <p class="nav">
      <a href="{$root_report}">Summary</a>
      <a href="problems.html">Problems</a>
      <a href="sitestats.html">Site statistics</a>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$broken_links"/><xsl:with-param name="name" select="'broken_links'"/><xsl:with-param name="label" select="'Broken links'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$pgswbroken_links"/><xsl:with-param name="name" select="'pgswbroken_links'"/><xsl:with-param name="label" select="'Pages with broken links'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$broken_anchors"/><xsl:with-param name="name" select="'broken_anchors'"/><xsl:with-param name="label" select="'Broken anchors'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$pgswbroken_anchors"/><xsl:with-param name="name" select="'pgswbroken_anchors'"/><xsl:with-param name="label" select="'Pages with broken anchors'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$sentrels"/><xsl:with-param name="name" select="'sentrels'"/><xsl:with-param name="label" select="'Failed Sentrels'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$slowpages"/><xsl:with-param name="name" select="'slowpages'"/><xsl:with-param name="label" select="'Slow pages'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$permmoved"/><xsl:with-param name="name" select="'permmoved'"/><xsl:with-param name="label" select="'Moved pages'"/></xsl:call-template>
      <xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$orphans"/><xsl:with-param name="name" select="'orphans'"/><xsl:with-param name="label" select="'Orphans'"/></xsl:call-template>
    </p>
  </xsl:template>

  <xsl:template name="page-head">
    <xsl:param name="title"/>
    <head>
      <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
      <title><xsl:value-of select="$title"/></title>
      <style type="text/css"><xsl:value-of select="$style"/></style>
    </head>
  </xsl:template>

  <xsl:template name="time-line">
    <p class="time">Report made <xsl:value-of select="normalize-space($current_time_date)"/></p>
  </xsl:template>

  <!-- The rows of one report data document as a table. -->
  <xsl:template name="row-table">
    <xsl:param name="data"/>
    <xsl:choose>
      <xsl:when test="$data/report_row">
        <table>
          <tr><xsl:for-each select="$data/report_row[1]/*"><th><xsl:value-of select="translate(name(), '_', ' ')"/></th></xsl:for-each></tr>
          <xsl:for-each select="$data/report_row">
            <tr><xsl:for-each select="*"><td><xsl:value-of select="."/></td></xsl:for-each></tr>
          </xsl:for-each>
        </table>
      </xsl:when>
      <xsl:otherwise><p>No entries.</p></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A list read from the report data file a parameter names (none when
       the parameter is empty or 0): its title, count and rows. -->
  <xsl:template name="list-section">
    <xsl:param name="file"/>
    <xsl:if test="string($file) != '' and string($file) != '0'">
      <xsl:variable name="data" select="document($file)/KIRVA_report_data"/>
      <h2><xsl:value-of select="$data/report_name"/> (<xsl:value-of select="$data/number_of_items"/>)</h2>
      <xsl:call-template name="row-table"><xsl:with-param name="data" select="$data"/></xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- One page of a paged list, with links to the other pages; its document
       holds the rows of this page. -->
  <xsl:template name="paged-list">
    <xsl:param name="name"/>
    <xsl:param name="num_entries"/>
    <xsl:param name="total_num_pages"/>
    <xsl:param name="page_number"/>
    <xsl:variable name="data" select="/KIRVA_report_data"/>
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="$data/report_name"/></xsl:call-template>
      <body>
        <xsl:call-template name="navigation"/>
        <h1><xsl:value-of select="$data/report_name"/></h1>
        <p>Site: <xsl:value-of select="$data/site_url"/></p>
        <p>Entries: <xsl:value-of select="$data/number_of_items"/>; page <xsl:value-of select="$page_number"/> of <xsl:value-of select="$total_num_pages"/>, <xsl:value-of select="$num_entries"/> per page.</p>
        <xsl:call-template name="row-table"><xsl:with-param name="data" select="$data"/></xsl:call-template>
        <xsl:if test="$total_num_pages &gt; 1">
          <!-- Links to the first and the last page and to those near this
               one, so that a page's links do not grow with the list. -->
          <xsl:variable name="from">
            <xsl:choose>
              <xsl:when test="$page_number &gt; 6"><xsl:value-of select="$page_number - 5"/></xsl:when>
              <xsl:otherwise>1</xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <xsl:variable name="to">
            <xsl:choose>
              <xsl:when test="$page_number + 5 &lt; $total_num_pages"><xsl:value-of select="$page_number + 5"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="$total_num_pages"/></xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <p class="nav">Pages:
            <xsl:if test="number($from) &gt; 1">
              <xsl:call-template name="page-link"><xsl:with-param name="name" select="$name"/><xsl:with-param name="n" select="1"/><xsl:with-param name="current" select="$page_number"/></xsl:call-template>
              <xsl:if test="number($from) &gt; 2"><xsl:text>... </xsl:text></xsl:if>
            </xsl:if>
            <xsl:call-template name="page-links">
              <xsl:with-param name="name" select="$name"/>
              <xsl:with-param name="n" select="number($from)"/>
              <xsl:with-param name="last" select="number($to)"/>
              <xsl:with-param name="current" select="$page_number"/>
            </xsl:call-template>
            <xsl:if test="number($to) &lt; $total_num_pages">
              <xsl:if test="number($to) &lt; $total_num_pages - 1"><xsl:text>... </xsl:text></xsl:if>
              <xsl:call-template name="page-link"><xsl:with-param name="name" select="$name"/><xsl:with-param name="n" select="$total_num_pages"/><xsl:with-param name="current" select="$page_number"/></xsl:call-template>
            </xsl:if>
          </p>
        </xsl:if>
        <xsl:call-template name="time-line"/>
      </body>
    </html>
  </xsl:template>

  <!-- Page n: a link, or the number alone on the current page. -->
  <xsl:template name="page-link">
    <xsl:param name="name"/>
    <xsl:param name="n"/>
    <xsl:param name="current"/>
    <xsl:choose>
      <xsl:when test="$n = $current"><strong><xsl:value-of select="$n"/></strong></xsl:when>
      <xsl:otherwise>
        <a><xsl:attribute name="href"><xsl:call-template name="page-file"><xsl:with-param name="name" select="$name"/><xsl:with-param name="n" select="$n"/></xsl:call-template></xsl:attribute><xsl:value-of select="$n"/></a>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:text> </xsl:text>
  </xsl:template>

  <!-- Pages n to last. -->
  <xsl:template name="page-links">
    <xsl:param name="name"/>
    <xsl:param name="n"/>
    <xsl:param name="last"/>
    <xsl:param name="current"/>
    <xsl:if test="$n &lt;= $last">
      <xsl:call-template name="page-link"><xsl:with-param name="name" select="$name"/><xsl:with-param name="n" select="$n"/><xsl:with-param name="current" select="$current"/></xsl:call-template>
      <xsl:call-template name="page-links">
        <xsl:with-param name="name" select="$name"/>
        <xsl:with-param name="n" select="$n + 1"/>
        <xsl:with-param name="last" select="$last"/>
        <xsl:with-param name="current" select="$current"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>

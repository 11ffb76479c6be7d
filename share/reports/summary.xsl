<?xml version="1.0" encoding="UTF-8"?>
<!-- The root page of the report set, over the site statistics document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:param name="num_orphans" select="0"/>
  <xsl:param name="num_permmoved" select="0"/>
  <xsl:param name="num_slowpages" select="0"/>
  <xsl:param name="PagesWFailedSentrels" select="0"/>
  <!-- The report data file of the first page of broken links, when the set
       holds that list. -->
  <xsl:param name="broken_links_data" select="''"/>
  <xsl:template match="/KIRVA_site_statistics">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="concat('Site report: ', startup_parameters/start_URI)"/></xsl:call-template>
      <body>
        <xsl:call-template name="navigation"/>
        <h1>Site report: <xsl:value-of select="startup_parameters/start_URI"/></h1>
        <table>
          <tr><th>Scan started</th><td><xsl:value-of select="scan_start_time"/></td></tr>
          <tr><th>Scan ended</th><td><xsl:value-of select="scan_end_time"/></td></tr>
          <tr><th>Status</th><td><xsl:value-of select="scan_status"/></td></tr>
          <tr><th>Server</th><td><xsl:value-of select="server_type"/></td></tr>
          <tr><th>Files</th><td><xsl:value-of select="all_files"/></td></tr>
          <tr><th>Size of site</th><td><xsl:value-of select="size_of_site"/></td></tr>
          <tr><th>Levels</th><td><xsl:value-of select="num_levels"/></td></tr>
        </table>
        <h2>Problems found</h2>
        <table>
          <tr><th>Broken links</th><td><xsl:value-of select="broken_links"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$broken_links"/><xsl:with-param name="name" select="'broken_links'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Pages with broken links</th><td><xsl:value-of select="pages_with_broken_links"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$pgswbroken_links"/><xsl:with-param name="name" select="'pgswbroken_links'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Broken anchors</th><td><xsl:value-of select="broken_anchors"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$broken_anchors"/><xsl:with-param name="name" select="'broken_anchors'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Pages with broken anchors</th><td><xsl:value-of select="pages_with_broken_anchors"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$pgswbroken_anchors"/><xsl:with-param name="name" select="'pgswbroken_anchors'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Pages with failed Sentrels</th><td><xsl:value-of select="$PagesWFailedSentrels"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$sentrels"/><xsl:with-param name="name" select="'sentrels'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Slow pages</th><td><xsl:value-of select="$num_slowpages"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$slowpages"/><xsl:with-param name="name" select="'slowpages'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Permanently moved pages</th><td><xsl:value-of select="$num_permmoved"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$permmoved"/><xsl:with-param name="name" select="'permmoved'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
          <tr><th>Orphan files</th><td><xsl:value-of select="$num_orphans"/></td><td><xsl:call-template name="nav-link"><xsl:with-param name="flag" select="$orphans"/><xsl:with-param name="name" select="'orphans'"/><xsl:with-param name="label" select="'list'"/></xsl:call-template></td></tr>
        </table>
        <xsl:if test="string($broken_links_data) != ''">
          <xsl:variable name="links" select="document($broken_links_data)/KIRVA_report_data"/>
          <xsl:call-template name="list-section"><xsl:with-param name="file" select="$broken_links_data"/></xsl:call-template>
          <xsl:if test="count($links/report_row) &lt; number($links/number_of_items)">
            <p>The first <xsl:value-of select="count($links/report_row)"/>; all of them in <a href="broken_links.html">the list of broken links</a>.</p>
          </xsl:if>
        </xsl:if>
        <xsl:call-template name="time-line"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

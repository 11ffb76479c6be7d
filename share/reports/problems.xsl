<?xml version="1.0" encoding="UTF-8"?>
<!-- The problems overview, over the site statistics document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:param name="num_orphans" select="0"/>
  <xsl:param name="num_permmoved" select="0"/>
  <xsl:param name="num_slowpages" select="0"/>
  <xsl:template match="/KIRVA_site_statistics">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="'Problems'"/></xsl:call-template>
      <body>
        <xsl:call-template name="navigation"/>
        <h1>Problems of <xsl:value-of select="startup_parameters/start_URI"/></h1>
        <table>
          <tr><th>Kind</th><th>Count</th></tr>
          <tr><td>Broken internal links</td><td><xsl:value-of select="broken_internal"/></td></tr>
          <tr><td>Broken external links</td><td><xsl:value-of select="broken_external"/></td></tr>
          <tr><td>Broken links</td><td><xsl:value-of select="broken_links"/></td></tr>
          <tr><td>Pages with broken links</td><td><xsl:value-of select="pages_with_broken_links"/></td></tr>
          <tr><td>Broken anchors</td><td><xsl:value-of select="broken_anchors"/></td></tr>
          <tr><td>Pages with broken anchors</td><td><xsl:value-of select="pages_with_broken_anchors"/></td></tr>
          <tr><td>Failed Sentrels</td><td><xsl:value-of select="failed_assertions"/></td></tr>
          <tr><td>Pages with failed global Sentrels</td><td><xsl:value-of select="pages_with_failed_global_Sentrels"/></td></tr>
          <tr><td>Slow pages</td><td><xsl:value-of select="$num_slowpages"/></td></tr>
          <tr><td>Permanently moved pages</td><td><xsl:value-of select="$num_permmoved"/></td></tr>
          <tr><td>Orphan files</td><td><xsl:value-of select="$num_orphans"/></td></tr>
          <tr><td>Links not verified</td><td><xsl:value-of select="not_verified"/></td></tr>
        </table>
        <xsl:call-template name="time-line"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- The one-page report: the site statistics document with the problem
     lists, whose report data files the parameters name. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:param name="failed_rules" select="''"/>
  <xsl:param name="num_slowpages" select="0"/>
  <xsl:param name="images" select="''"/>

  <xsl:template match="/KIRVA_site_statistics">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="concat('Site summary: ', startup_parameters/start_URI)"/></xsl:call-template>
      <body>
        <p><img src="{$images}logo.svg" alt="Kirva"/></p>
        <h1>Site summary: <xsl:value-of select="startup_parameters/start_URI"/></h1>
        <table>
          <tr><th>Files</th><td><xsl:value-of select="all_files"/></td></tr>
          <tr><th>Size of site</th><td><xsl:value-of select="size_of_site"/></td></tr>
          <tr><th>Status</th><td><xsl:value-of select="scan_status"/></td></tr>
          <tr><th>Slow pages</th><td><xsl:value-of select="$num_slowpages"/></td></tr>
        </table>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$broken_links"/></xsl:call-template>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$pgswbroken_links"/></xsl:call-template>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$broken_anchors"/></xsl:call-template>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$pgswbroken_anchors"/></xsl:call-template>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$slowpages"/></xsl:call-template>
        <xsl:call-template name="list-section"><xsl:with-param name="file" select="$failed_rules"/></xsl:call-template>
        <xsl:call-template name="time-line"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

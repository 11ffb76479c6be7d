<?xml version="1.0" encoding="UTF-8"?>
<!-- The site-properties view: every property of the scanned site with its
     value, laid out as the scan-settings view lays out the settings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="Settings.xsl"/>
  <xsl:template match="/*">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="'Site properties'"/></xsl:call-template>
      <body>
        <h1>Site properties</h1>
        <xsl:apply-templates select="." mode="values"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

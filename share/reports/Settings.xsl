<?xml version="1.0" encoding="UTF-8"?>
<!-- The scan-settings view: the settings file's options, then every scan
     setting with its value, groups of settings under their own heading. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:template match="/*">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="'Scan settings'"/></xsl:call-template>
      <body>
        <h1>Scan settings of <xsl:value-of select="startup_parameters/start_URI"/></h1>
        <xsl:apply-templates select="." mode="values"/>
      </body>
    </html>
  </xsl:template>
  <xsl:template match="*" mode="values">
    <table>
      <xsl:for-each select="*[not(*)]">
        <tr><th><xsl:value-of select="translate(name(), '_', ' ')"/></th><td><xsl:value-of select="."/></td></tr>
      </xsl:for-each>
    </table>
    <xsl:for-each select="*[*]">
      <h2><xsl:value-of select="translate(name(), '_', ' ')"/></h2>
      <xsl:apply-templates select="." mode="values"/>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>

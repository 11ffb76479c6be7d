<?xml version="1.0" encoding="UTF-8"?>
<!-- Every value of the site statistics document: the counts, times, size and
     status, the resources of each kind and the scan's settings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:template match="/KIRVA_site_statistics">
    <html>
      <xsl:call-template name="page-head"><xsl:with-param name="title" select="'Site statistics'"/></xsl:call-template>
      <body>
        <xsl:call-template name="navigation"/>
        <h1>Site statistics of <xsl:value-of select="startup_parameters/start_URI"/></h1>
        <h2>Scan</h2>
        <table>
          <xsl:for-each select="*[not(self::startup_parameters) and not(starts-with(name(), 'kk'))]">
            <tr><th><xsl:value-of select="translate(name(), '_', ' ')"/></th><td><xsl:value-of select="."/></td></tr>
          </xsl:for-each>
        </table>
        <h2>Resources by kind</h2>
        <table>
          <xsl:for-each select="*[starts-with(name(), 'kk')]">
            <tr><th><xsl:value-of select="translate(substring(name(), 3), '_', ' ')"/></th><td><xsl:value-of select="."/></td></tr>
          </xsl:for-each>
        </table>
        <h2>Settings</h2>
        <table>
          <xsl:for-each select="startup_parameters/*[not(*)]">
            <tr><th><xsl:value-of select="translate(name(), '_', ' ')"/></th><td><xsl:value-of select="."/></td></tr>
          </xsl:for-each>
        </table>
        <xsl:call-template name="time-line"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

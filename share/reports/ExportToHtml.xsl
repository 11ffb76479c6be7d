<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- A List View export as an HTML table: one row per report row, one column per field. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="ISO-8859-1"/>
  <xsl:template match="/KIRVA_report_data">
    <html>
      <head><title><xsl:value-of select="report_name"/></title></head>
      <body>
        <h1><xsl:value-of select="report_name"/></h1>
        <p><xsl:value-of select="site_url"/> (<xsl:value-of select="number_of_items"/> items)</p>
        <table border="1">
          <tr><xsl:for-each select="report_row[1]/*"><th><xsl:value-of select="name()"/></th></xsl:for-each></tr>
          <xsl:for-each select="report_row">
            <tr><xsl:for-each select="*"><td><xsl:value-of select="."/></td></xsl:for-each></tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- One page of the list "broken_anchors" over its report data document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="report_common.xsl"/>
  <xsl:param name="num_entries" select="50"/>
  <xsl:param name="total_num_pages" select="1"/>
  <xsl:param name="page_number" select="1"/>
  <xsl:template match="/">
    <xsl:call-template name="paged-list">
      <xsl:with-param name="name" select="'broken_anchors'"/>
      <xsl:with-param name="num_entries" select="$num_entries"/>
      <xsl:with-param name="total_num_pages" select="$total_num_pages"/>
      <xsl:with-param name="page_number" select="$page_number"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- The print page of a data packet: one HTML table with a header row of the shown columns'
     field names and one row per record; each column takes the width in percent that the packet's
     DISPLAY gives it, and only columns marked canwrap wrap their text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:variable name="cols" select="/DATAPACKET/METADATA/DISPLAY/COL"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
        <title>Ostra Print Preview</title>
        <style type="text/css">
          body { font-family: sans-serif; font-size: 9pt; }
          table { border-collapse: collapse; width: 100%; }
          th { background-color: #e0e0e0; text-align: left; }
          th, td { border: 1px solid #808080; padding: 2px 4px; vertical-align: top; }
        </style>
      </head>
      <body>
        <table width="100%" cellspacing="0" cellpadding="2" border="1">
          <thead>
            <tr>
              <xsl:for-each select="$cols">
                <th width="{@width}"><xsl:value-of select="@fieldname"/></th>
              </xsl:for-each>
            </tr>
          </thead>
          <tbody>
            <xsl:for-each select="/DATAPACKET/ROWDATA/ROW">
              <xsl:variable name="row" select="."/>
              <tr>
                <xsl:for-each select="$cols">
                  <xsl:variable name="name">
                    <xsl:choose>
                      <xsl:when test="@attrname"><xsl:value-of select="@attrname"/></xsl:when>
                      <xsl:otherwise><xsl:value-of select="@fieldname"/></xsl:otherwise>
                    </xsl:choose>
                  </xsl:variable>
                  <td width="{@width}">
                    <xsl:if test="@canwrap != 'true'"><xsl:attribute name="nowrap">nowrap</xsl:attribute></xsl:if>
                    <xsl:value-of select="$row/@*[name() = $name]"/>
                  </td>
                </xsl:for-each>
              </tr>
            </xsl:for-each>
          </tbody>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>

// Writing a dataset to a data packet file (orqXmlMapper.h) and turning a packet into an HTML page
// with an XSLT stylesheet (libxslt): the two steps of the print command.
#pragma once
#include <string>

#include "editor/core/orqXmlMapper.h"

namespace ostra {

// The text of a packet that cannot be made.
inline constexpr const char* SUnableToCreatePacket = "Unable to create xml data packet for transform";

// Writes DataSet as a data packet in display mode (memo columns counted 300 pixels wide) to the
// native path FileName in UTF-8, with the columns DisplayColumns and the indexes IndexDefs (none
// for a query). Raises Exception SUnableToCreatePacket when no document can be made, EFCreateError
// "Cannot create file "<FileName>". <reason>" when the file cannot be written, and what reading
// the dataset raises.
void ExportDatasetToXml(const std::string& FileName, TDataSet& DataSet, bool MetadataOnly,
                        const TDisplayColumns* DisplayColumns, const TIndexDefs* IndexDefs);
// Transforms the packet XmlFile with the stylesheet XslFile and writes the result to OutFile (all
// native paths) in UTF-8, each line ended by CR LF. The stylesheet may read nothing but its input
// and write no file. Raises Exception "The stylesheet "<XslFile>" cannot be used: <reason>" when
// the stylesheet is missing or broken or fails on the packet, "The data packet "<XmlFile>" cannot
// be read: <reason>" for a missing or broken packet, and EFCreateError when OutFile cannot be
// written.
void TransformXmlFile(const std::string& XmlFile, const std::string& XslFile, const std::string& OutFile);

}  // namespace ostra

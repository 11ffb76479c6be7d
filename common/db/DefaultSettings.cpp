#include "common/db/DefaultSettings.h"

namespace kvtprefs {

// Kept exactly as the engine has always shipped it: plug-in file names stay
// as written (the plug-in loader maps them to the library names here).
std::string_view DefaultSettingsDocument()
{
    static constexpr char kDocument[] = R"kirvadoc(<vantrel_settings>
	<parser_settings>
		<scan_db_settings>
			<version>2.0</version>
			<plugin_scripts>
				<mime_type name="text/html">
					<plugin GUID="61579814-984E-4823-A47B-A272E763E284" name="Process HTML" enabled="true">
						<mime_type name="KIRVA/JavaScript">
							<plugin GUID="AAD26F0C-64DB-4b14-B01B-74E8D26E6993" name="Parse JavaScript" enabled="true"/>
						</mime_type>
					</plugin>
					<plugin GUID="7EBF8036-0491-4838-AEE7-0302FF6BC975" name="Process rules" enabled="true"/>
				</mime_type>
				<mime_type name="text/plain">
					<plugin GUID="7EBF8036-0491-4838-AEE7-0302FF6BC975" name="Process rules" enabled="true"/>
				</mime_type>
				<mime_type name="application/msword">
					<plugin GUID="12237B37-2585-40b1-A92B-D092B029675F" name="Extract links from MS Word files" enabled="false"/>
				</mime_type>
				<mime_type name="KIRVA/javascript">
					<plugin GUID="AAD26F0C-64DB-4b14-B01B-74E8D26E6993" name="Parse JavaScript" enabled="true"/>
				</mime_type>
				<mime_type name="application/x-shockwave-flash">
					<plugin GUID="7627E374-16DC-46a9-BE14-26E7DF770970" name="Parse Flash pages" enabled="true"/>
				</mime_type>
				<mime_type name="image/gif,image/jpeg,image/tiff,image/x-png,image/png">
					<plugin GUID="E513710C-2E57-4884-81A6-D62299591E25" name="Read image data" enabled="false"/>
				</mime_type>
				<mime_type name="KIRVA/jsp">
					<plugin GUID="6A857680-0D14-4dbe-BD89-53E6348E00AB" name="Parse JSP pages" enabled="false"/>
					<plugin GUID="61579814-984E-4823-A47B-A272E763E284" name="Process HTML" enabled="true">
						<mime_type name="KIRVA/JavaScript">
							<plugin GUID="AAD26F0C-64DB-4b14-B01B-74E8D26E6993" name="Parse JavaScript" enabled="true"/>
						</mime_type>
					</plugin>
					<plugin GUID="7EBF8036-0491-4838-AEE7-0302FF6BC975" name="Process rules" enabled="true"/>
				</mime_type>
			</plugin_scripts>
			<plugin_settings>
				<plugin name="Process HTML" description="Parses and processes HTML resources." GUID="61579814-984E-4823-A47B-A272E763E284">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>text/html</supports>
					<outputs>KIRVA/JavaScript</outputs>
					<processing_settings/>
				</plugin>
				<plugin name="Parse JavaScript" description="Parses JavaScript for hyperlinks." GUID="AAD26F0C-64DB-4b14-B01B-74E8D26E6993">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>KIRVA/JavaScript</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
				<plugin name="Parse JSP pages" description="Parses and processes Java Server Pages during local scans." GUID="6A857680-0D14-4dbe-BD89-53E6348E00AB">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>KIRVA/jsp</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
				<plugin name="Parse Flash pages" description="Parses and processes Macromedia(c) Flash files." GUID="7627E374-16DC-46a9-BE14-26E7DF770970">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>application/x-shockwave-flash</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
				<plugin name="Read image data" description="Parses image headers to retrieve the image properties." GUID="E513710C-2E57-4884-81A6-D62299591E25" file="KIRVAImageParser.dll">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>image/gif,image/jpeg,image/png,image/x-png,image/pbm,image/ppm</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
				<plugin name="Extract links from MS Word files" description="Parses Microsoft(c) Word Documents for hyperlinks." GUID="12237B37-2585-40b1-A92B-D092B029675F" file="Word9LinkHarvester.dll">
					<use_caching type="boolean" description="Should the DataProcessor cache plugin objects?">true</use_caching>
					<supports>application/msword</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
				<plugin name="Process rules" description="Analyzes text based resource content using user defined rules." GUID="7EBF8036-0491-4838-AEE7-0302FF6BC975">
					<use_caching type="boolean" description="">true</use_caching>
					<supports>text/html,text/plain,KIRVA/jsp,KIRVA/webservice,text/css</supports>
					<outputs/>
					<processing_settings/>
				</plugin>
			</plugin_settings>
		</scan_db_settings>
	</parser_settings>
	<datastore_settings>
		<datastore_metrics>
			<MaxCaddies>30</MaxCaddies>
		</datastore_metrics>
	</datastore_settings>
	<rovivirovi_settings>
		<scan_db_settings>
			<version>1.0</version>
			<settings>
				<req_free_disk_space>0</req_free_disk_space>
				<req_free_phys_mem>0</req_free_phys_mem>
			</settings>
		</scan_db_settings>
	</rovivirovi_settings>
	<xprm_settings/>
	<sentrel_settings/>
	<NVXCentralTask_Preferences>
		<EFCMode>WinWordCheckEFC</EFCMode>
	</NVXCentralTask_Preferences>
</vantrel_settings>
)kirvadoc";
    return {kDocument, sizeof kDocument - 1};
}

}  // namespace kvtprefs

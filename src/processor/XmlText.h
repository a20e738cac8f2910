#pragma once

/** Whether text may be handed to the framework's XML parser. It must be valid UTF-8 (the
    parser reads past the end of text that breaks off inside a multi-byte sequence), hold no
    processing instruction after the leading XML declaration (the parser loops forever on one
    followed by text inside an element) and no document type declaration (the parser expands
    its entities with no limit on their depth, and one that refers to itself overflows the
    stack). None of them occurs in a file or chunk this plug-in writes.
*/
bool isParsableXmlText (const char* text, int length);

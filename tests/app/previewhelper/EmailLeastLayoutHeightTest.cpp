/*
 * Holds the least height the rewrite counts for a mail body against the height Qt's text layout
 * really gives it. The body is first laid out with the extent limit lifted and measured, and that
 * measurement then becomes the extent limit of a second rewrite, which reports only whether it
 * cut. At the full height there must be no cut, while for bodies marked close 0.8 of it must bring
 * one, so the count is pinned from both sides. Nothing is shared between cases: each measurement
 * builds a document of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <QAbstractTextDocumentLayout>
#include <QString>
#include <QTextBlock>

#include "app/previewhelper/EmailHTMLDocument.h"
#include "app/previewhelper/EmailHTMLNesting.h"
#include "app/previewhelper/EmailPreviewLayoutText.h"
#include "preview/MailBodies.h"

namespace vantrel {
namespace {

using testing::repeated;

// How low the layout places anything of `body`, rewritten as the first try rewrites it but whole,
// on a page `width` wide, as the helper lays it out: the foot of its page or of its lowest block,
// as lengths below nothing may draw the foot of the page back up.
double reachOf(const QString& body, double width) {
    EmailHTMLNestingLimits whole = emailPreviewLimits(0);
    // Only the extent limit is lifted. The others stay as cutPast has them, so the two rewrites
    // differ in this one bound.
    whole.maxLayoutExtent = std::numeric_limits<double>::infinity();
    EmailHTMLDocument document;
    // Qt puts a margin around a document by default. Left in, it would add height that the body's
    // own markup does not make, and the bound taken from it would be too generous.
    document.setDocumentMargin(0);
    document.setHtml(emailPreviewLayoutText(body.toUtf8(), whole));
    document.setTextWidth(width);
    double reach = document.size().height();
    // The walk takes in the blocks inside table cells too, and their rectangles are in document
    // coordinates, so the bottoms compare directly with the page height. Fifty paragraphs of 144
    // px reach about 7,200 px, and that stays the result even if negative margins after them end
    // the page higher up.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        reach = std::max(reach, document.documentLayout()->blockBoundingRect(block).bottom());
    return reach;
}

// Whether the first try cuts `body` where it would pass `height`.
bool cutPast(const QString& body, double height) {
    EmailHTMLNestingLimits limits = emailPreviewLimits(0);
    // No page width goes in here, though reachOf measures at one: the height is all that ties this
    // rewrite to a layout.
    limits.maxLayoutExtent = height;
    // Starts as false, so that a true result can only have come from the call. The rewritten text
    // itself is not needed.
    bool cut = false;
    emailPreviewLayoutText(body.toUtf8(), limits, &cut);
    return cut;
}

// The first try holds a body short of a height by the least its layout can make of it: never by
// more than the layout makes, whatever the widths, fonts and line heights the body's markup and
// style sheets give its lines and cells; and for lines whose heights are set, and pictures, by
// no less than most of it.
TEST(EmailLeastLayoutHeight, TheFirstTryCutsABodyOnlyPastTheHeightOfItsLayout) {
    // One pixel in size, so the heights in the picture cases come from the declared attributes and
    // not from the image data.
    const QString picture = testing::dataUrl(testing::png(1, 1));
    // A body with close set to false is excused only from the 0.8 check; it must still not be cut
    // at its full height.
    struct Case {
        const char* name;
        QString body;
        // Whether the least height comes to most of the layout's.
        bool close;
    };
    // Where close is true the height can be worked out from the markup: 300 lines of 144 px make
    // about 43,200 px, and a row counts its tallest cell, three lines of 30 px or 90 px, not the
    // sum of its cells. Where it is false, adding up the declared heights could claim too much, as
    // with floated tables 50 px wide that can stand side by side on a 600 px page, or negative
    // margins that take height away.
    const Case cases[] = {
        {"lines broken in a block of a line height", "<div style=\"line-height:144px\">" + repeated("x<br>", 300) + "</div>", true},
        {"paragraphs of three lines", repeated("<p style=\"line-height:40px\">x<br>x<br>x</p>", 200), true},
        {"preformatted lines", "<pre style=\"line-height:50px\">" + repeated("line\n", 200) + "</pre>", true},
        {"list items", "<ul>" + repeated("<li style=\"line-height:50px\">item</li>", 200) + "</ul>", true},
        {"a line height in times the font's line", "<div style=\"font-size:40px;line-height:300%\">" + repeated("x<br>", 100) + "</div>", true},
        {"a line height in the font shorthand", "<div style=\"font:40px/100px serif\">" + repeated("x<br>", 100) + "</div>", true},
        {"rows of cells of several lines",
         "<table>" + repeated("<tr><td style=\"line-height:30px\">a<br>b</td><td style=\"line-height:30px\">a<br>b<br>c</td><td>d</td></tr>", 100) +
             "</table>", true},
        {"cells that span rows",
         "<table>" + repeated("<tr><td rowspan=\"3\" style=\"line-height:30px\">" + repeated("a<br>", 10) +
                                  "</td><td>x</td></tr><tr><td>x</td></tr><tr><td>x</td></tr>", 40) + "</table>", true},
        {"tables in tables",
         repeated("<table><tr><td><table><tr><td style=\"line-height:30px\">a<br>b</td><td><table><tr><td style=\"line-height:60px\">"
                  "c</td></tr></table></td></tr></table></td></tr></table>", 100), true},
        {"narrow pictures as tall as kept", repeated("<img src=\"" + picture + "\" width=\"100\" height=\"4096\"><br>", 20), true},
        {"pictures wider than a page", repeated("<img src=\"" + picture + "\" width=\"1200\" height=\"300\"><br>", 50), false},
        {"pictures of no declared width", repeated("<img src=\"" + picture + "\" height=\"300\"><br>", 50), false},
        {"placeholders", repeated("<img width=\"50\" height=\"300\"><br>", 100), true},
        {"images in lines of a set height", "<div style=\"line-height:20px\">" + repeated("<img src=\"" + picture +
                                                "\" width=\"10\" height=\"300\">x<br>", 100) + "</div>", true},
        {"floating images", repeated("<img align=\"left\" src=\"" + picture + "\" width=\"100\" height=\"300\">x<br>", 50), false},
        {"blocks inside a block of a line height", "<div style=\"line-height:144px\">" + repeated("<p>x</p>", 100) + "</div>", false},
        {"a line height on a table", "<table style=\"line-height:144px\">" + repeated("<tr><td>x</td></tr>", 100) + "</table>", false},
        {"a line height on inline elements",
         repeated("<section style=\"line-height:144px\">x<br></section><span style=\"line-height:144px\">x<br></span>", 100), false},
        {"a line height on the mail's own body", "<body style=\"line-height:144px\">" + repeated("x<br>", 100) + "</body>", false},
        {"text of one pixel in a large font",
         "<div style=\"font-size:72px\">" + repeated("<span style=\"font-size:1px\">x<br></span>", 100) + "</div>", false},
        {"text set smaller by name in a large font",
         "<div style=\"font-size:72px\">" +
             repeated("<small>x</small><br><font size=\"1\">x</font><br><sub>x</sub><br><span style=\"font-size:xx-small\">x</span><br>", 50) +
             "</div>", false},
        {"headings of a large font", repeated("<h1 style=\"font-size:72px\">Heading</h1>", 100), false},
        {"text of a large font", repeated("<p style=\"font-size:72px;margin:0\">Text</p>", 100), true},
        {"a style sheet that lowers a line height",
         "<style>div { line-height: 2px !important }</style><div style=\"line-height:144px\">" + repeated("x<br>", 100) + "</div>", false},
        {"a style sheet that may set a large one",
         "<style>.note div { line-height: 144px; font-size: 72px }</style><div>" + repeated("x<br>", 100) + "</div>", false},
        {"rules whose margins are below nothing",
         repeated("<p style=\"line-height:144px\">x</p>", 50) + repeated("<hr style=\"margin:-128px\">", 200) +
             repeated("<p style=\"line-height:144px\">x</p>", 50), false},
        {"tables whose margins are below nothing",
         repeated("<table style=\"margin:-128px 0\"><tr><td style=\"line-height:144px\">x</td></tr></table>", 100) +
             repeated("<p style=\"line-height:144px\">x</p>", 20), false},
        {"tables whose spacing, padding and borders are below nothing",
         "<table cellspacing=\"-128\" cellpadding=\"-128\" border=\"-128\">" +
             repeated("<tr><td style=\"line-height:144px\">x</td><td rowspan=\"2\" style=\"line-height:144px\">x<br>x</td></tr>", 100) +
             "</table>" + repeated("<p style=\"line-height:144px\">x</p>", 20), false},
        {"tables floated side by side",
         repeated("<table style=\"float:left\" width=\"50\"><tr><td style=\"line-height:100px\">x</td></tr></table>", 100) + "x", false},
        {"a head, a title and what follows a link",
         "<head>" + repeated("<p style=\"line-height:144px\">x</p>", 50) + "</head><title>" + repeated("x<br>", 50) +
             "</title><div><link>" + repeated("<p style=\"line-height:144px\">x</p>", 50) + "</div>x", false},
        {"empty paragraphs and divisions", "<div style=\"line-height:144px\">" + repeated("<p></p><div></div><br>", 100) + "</div>", false},
        {"sizes in pixels inside sizes given by name",
         repeated("<font size=\"7\"><span style=\"font-size:72px\">x<br></span></font><span style=\"font-size:72px\"><font size=\"1\">"
                  "x<br></font></span>", 100), false},
    };
    for (const Case& c : cases) {
        // The rewrite is not told the width, so one count has to suit both pages. If a close body
        // came to 1,000 px at one width and 1,100 px at the other, its count could be no more than
        // 1,000 and would have to pass 880.
        for (const double width : {600.0, 200.0}) {
            // Names the body and the width in a failure message, as the checks below are the same
            // lines for each case.
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(width)) + " px");
            const double height = reachOf(c.body, width);
            // A height of zero would make both bounds below zero as well, and comparing them would
            // say nothing.
            EXPECT_GT(height, 0);
            EXPECT_FALSE(cutPast(c.body, height));
            if (c.close) {
                // For a layout of 43,200 px the bound is 34,560 px, so a count that missed more
                // than a fifth of the height fails here.
                EXPECT_TRUE(cutPast(c.body, 0.8 * height));
            }
        }
    }
}

}  // namespace
}  // namespace vantrel

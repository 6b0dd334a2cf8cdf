// Which chat a notification belongs to, and whether the page proves it. This is the one part of
// the page scripts that knows web clients by their structure; a configuration teaches the bridge
// another client by replacing this file (the manifest puts it before the bridge, inject-start.js).
//
// The bridge types a reply only into an editor whose own part of the page proves the answered
// notification's chat, and reads the proof again right before Return. A proof is what the page
// shows, never which element is new or how long anything took:
// - the editor's own part of the page names the chat, and only that one;
// - that part shows the very message the notification announced (with its sender where the
//   client shows senders), not merely the same words said earlier, or by a chat of the same name
//   that the page does not show;
// - no other chat anywhere on the page carries the name.
// What the page cannot read proves nothing. docs/notifications.md has the rule and why each step
// holds.
//
// window.wqChats:
//   ofNotification(n)         -> { key, name, ... } or null. Called as the page makes the
//                                notification (n has title, body, tag and data): besides the chat's
//                                key and the name the user knows it by (the group, not the sender),
//                                it records what the page shows then, so that a later look can tell
//                                the notified message from the same words said before.
//   proof(editor, n, others)  -> "" when the editor's own part of the page proves n's chat, else
//                                why not. `others`: the page's other notifications that the profile
//                                could not tell from n's chat by their key, oldest first.
//   doubt(n, others)          -> why nothing on the page can prove n's chat whatever the page
//                                shows next (so the bridge does not click the notification open
//                                for nothing); "" where a proof may come.
//   saying(editor, text)      -> how many messages of the editor's chat say `text` (the text
//                                appearing there once more is the sight of a sent reply); -1 where
//                                the page cannot tell.
(function () {
    "use strict";
    if (window !== window.top || window.wqChats) return;

    // --- reading texts as the user reads them ---

    // Names and texts compare in one form: Unicode NFC, without format characters (zero-width
    // spaces, direction marks: they show as nothing), each run of space one space, none around.
    function normalized(text) {
        return String(text === undefined || text === null ? "" : text)
            .normalize("NFC").replace(/\p{Cf}/gu, "").replace(/\s+/g, " ").trim();
    }
    var blockTags = /^(ADDRESS|ARTICLE|ASIDE|BLOCKQUOTE|BR|DD|DIV|DL|DT|FIGCAPTION|FIGURE|FOOTER|FORM|H[1-6]|HEADER|HR|LI|MAIN|NAV|OL|P|PRE|SECTION|TABLE|TD|TH|TR|UL)$/;
    // An element's text as shown: an image counts as its alternative text (clients draw emoji as
    // images), a line break or a block as a space. Raw (not normalized); `cache` keeps each
    // element's, so that reading every element of a part is one pass.
    function shownText(element, cache) {
        if (cache && cache.has(element)) return cache.get(element);
        var parts = [];
        for (var child = element.firstChild; child; child = child.nextSibling) {
            if (child.nodeType === 3) {
                parts.push(child.data);
            } else if (child.nodeType === 1) {
                var tag = child.tagName;
                if (tag === "SCRIPT" || tag === "STYLE" || tag === "TEMPLATE") continue;
                if (tag === "IMG") {
                    parts.push(child.getAttribute("alt") || "");
                    continue;
                }
                var block = blockTags.test(tag);
                if (block) parts.push(" ");
                parts.push(shownText(child, cache));
                if (block) parts.push(" ");
            }
        }
        var text = parts.join("");
        if (cache) cache.set(element, text);
        return text;
    }
    function textOf(element) {
        return element ? normalized(shownText(element)) : "";
    }

    // A notification's body as a chat may draw it. Clients cut long texts ("…" or "..." at the
    // end) and put the sender before a group message's text ("Ann: Dinner at six").
    function wordsOf(body) {
        var text = normalized(body);
        var cut = /(\u2026|\.\.\.)$/.exec(text);
        var prefix = cut ? text.slice(0, text.length - cut[0].length).trim() : "";
        var words = { text: text, prefix: prefix.length >= 3 ? prefix : "", sender: null };
        var sent = /^([^:]{1,100}): (.+)$/.exec(text);
        if (sent) words.sender = { name: normalized(sent[1]), rest: wordsOf(sent[2]) };
        return words;
    }
    function says(shown, words) {
        if (!words.text) return false;
        if (shown === words.text) return true;
        return !!words.prefix && shown.length > words.prefix.length && shown.indexOf(words.prefix) === 0;
    }
    function sameWords(a, b) {
        return !!a && !!b && !!a.text && a.text === b.text;
    }
    // Of `found`, the ones that hold no other one: the messages, not their containers.
    function innermost(found) {
        return found.filter(function (element) {
            return !found.some(function (other) { return other !== element && element.contains(other); });
        });
    }
    function outside(element, skip) {
        return !skip.some(function (node) { return node === element || node.contains(element); });
    }
    function titleOf(element) {
        return normalized(element.getAttribute("title") || element.getAttribute("aria-label") || "");
    }
    function position(a, b) {
        return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
    }

    var editorSelector = 'textarea, [contenteditable]:not([contenteditable="false"])';
    // Every editor in the document, shown or not: a chat's part holds one and no other.
    function allEditors() {
        return Array.prototype.filter.call(document.querySelectorAll(editorSelector), function (element) {
            if (element.tagName === "TEXTAREA") return true;
            return element.isContentEditable && !(element.parentElement && element.parentElement.isContentEditable);
        });
    }
    // Notifications the profile could not tell apart by their chats' keys that say the same words
    // as `n`. A later one's message may be what a chat shows since `n` came: which is which, no
    // rule on names can tell. An earlier one's message may not have been drawn yet when `n` came,
    // where the chat (`before` of each: how many of the words it showed then, -1 for not on the
    // page) showed no more of the words by then than when that one came: each such needs a message
    // of its own beside `n`'s.
    function sameWordsSince(n, others) {
        return (others || []).some(function (other) {
            return other.wqOrder > n.wqOrder && other.wqChat && sameWords(other.wqChat.words, n.wqChat.words);
        });
    }
    function sameWordsBefore(n, others, before) {
        return (others || []).filter(function (other) {
            return other.wqOrder < n.wqOrder && other.wqChat && sameWords(other.wqChat.words, n.wqChat.words) &&
                   before(other.wqChat) >= before(n.wqChat);
        }).length;
    }
    // The notified message must be the newest of its chat's notified ones: where the part shows an
    // earlier notification's words after it, these words there are older than that message, so
    // not the notified one.
    function outOfOrder(last, others, n, find) {
        var order = n.wqOrder;
        return (others || []).some(function (other) {
            if (!(other.wqOrder < order) || !other.wqChat) return false;
            return find(other.wqChat).some(function (element) { return position(last, element) < 0; });
        });
    }

    // --- Our stand-in web client (the tests' page): every chat and message carries its
    //     identifier. A chat's section is [data-chat="ID"]; its messages are [data-message="ID"];
    //     its notifications carry { chat, name, message } as their data. The identifiers name one
    //     chat and one message: nothing else needs telling apart. ---
    var standin = {
        applies: function () { return !!document.querySelector("[data-standin-chats]"); },
        ofNotification: function (n) {
            var data = n.data;
            if (!data || typeof data !== "object" || typeof data.chat !== "string" || !data.chat) return null;
            return { key: "standin:" + data.chat, name: normalized(data.name) || normalized(n.title),
                     chat: data.chat, message: typeof data.message === "string" ? data.message : "" };
        },
        proof: function (editor, n) {
            var chat = n.wqChat;
            var section = editor.closest("[data-chat]");
            if (!section || section.getAttribute("data-chat") !== chat.chat) return "the editor is another chat's";
            if (!chat.message) return "the notification names no message";
            var shown = Array.prototype.some.call(section.querySelectorAll("[data-message]"), function (message) {
                return message.getAttribute("data-message") === chat.message;
            });
            return shown ? "" : "the chat does not show the notified message";
        },
        doubt: function () { return ""; },
        saying: function (editor, text) {
            var section = editor.closest("[data-chat]");
            if (!section) return -1;
            var words = normalized(text);
            return Array.prototype.filter.call(section.querySelectorAll("[data-own]"), function (message) {
                return textOf(message) === words;
            }).length;
        }
    };

    // --- Converse.js: a contact's message notifies as "NAME says" (NAME as the contact list
    //     shows it), and so does a group message of the participant called NAME, with no word of
    //     its group. Each open chat is a <converse-chat> (a contact's: its heading shows the name)
    //     or a <converse-muc> (a group's) with its address in "jid"; each message is a .chat-msg
    //     whose "data-from" is its sender's address (a group's address and the sender's name in
    //     it, for a group). The chats a notification may be from are the contacts of that name
    //     (the contact list, shown whole, names every contact) and every group the user is in (the
    //     control box lists them, the minimized ones show in the bar). ---
    var converseChats = "converse-chat, converse-muc";
    function converseIsGroup(chat) { return chat.tagName === "CONVERSE-MUC"; }
    function converseName(chat) { return textOf(chat.querySelector(".chatbox-title__text")); }
    function bareAddress(address) { return String(address || "").split("/")[0]; }
    function resourceOf(address) {
        var at = String(address || "").indexOf("/");
        return at < 0 ? "" : String(address).slice(at + 1);
    }
    // The messages of `chat` from `name` that say `words`.
    function converseSaying(chat, name, words) {
        var group = converseIsGroup(chat), address = chat.getAttribute("jid");
        return Array.prototype.filter.call(chat.querySelectorAll(".chat-msg[data-from]"), function (message) {
            if (message.querySelector(".chat-msg__content--me")) return false;
            var from = message.getAttribute("data-from");
            if (group ? normalized(resourceOf(from)) !== name : bareAddress(from) !== address) return false;
            var text = message.querySelector(".chat-msg__text");
            return !!text && says(textOf(text), words);
        });
    }
    // The groups the user is in, as the page shows them: by address where it says one, and by
    // name those minimized to the bar (they say no address).
    function converseGroups() {
        var addresses = new Set(), names = new Set(), minimized = new Set();
        Array.prototype.forEach.call(document.querySelectorAll("converse-rooms-list [data-room-jid]"), function (entry) {
            addresses.add(entry.getAttribute("data-room-jid"));
        });
        Array.prototype.forEach.call(document.querySelectorAll("converse-muc[jid]"), function (group) {
            addresses.add(group.getAttribute("jid"));
            names.add(converseName(group));
        });
        Array.prototype.forEach.call(document.querySelectorAll("converse-minimized-chat[type='chatroom']"), function (bar) {
            minimized.add(normalized(bar.getAttribute("title")));
        });
        return { addresses: addresses, names: names, minimized: minimized };
    }
    // The contacts called `name`, by address: "" when the page does not show the whole contact
    // list (none where the control box is closed, a part where the user filters it).
    function converseContacts(name) {
        var roster = document.querySelector("converse-roster");
        if (!roster || !roster.querySelector(".roster-contacts")) return { why: "the contact list is not on the page" };
        // The filter applies by text (names, groups) or by state, whichever its type shows; the
        // other one keeps its last value hidden.
        var filter = roster.querySelector("converse-list-filter");
        if (filter) {
            var text = filter.querySelector("input.items-filter"), state = filter.querySelector("select.state-type");
            if (!text || !state) return { why: "the contact list's filter cannot be read" };
            var byText = !text.classList.contains("hidden"), byState = !state.classList.contains("hidden");
            if (byText === byState || (byText && normalized(text.value)) || (byState && state.value))
                return { why: "the contact list is filtered" };
        }
        var addresses = new Set();
        Array.prototype.forEach.call(document.querySelectorAll(".open-chat[data-jid]"), function (link) {
            if (textOf(link.querySelector(".contact-name")) === name) addresses.add(link.getAttribute("data-jid"));
        });
        Array.prototype.forEach.call(document.querySelectorAll("converse-chat[jid]"), function (open) {
            if (converseName(open) === name) addresses.add(open.getAttribute("jid"));
        });
        // A contact's chat minimized to the bar shows neither its address nor its messages.
        var minimized = Array.prototype.some.call(
            document.querySelectorAll("converse-minimized-chat:not([type='chatroom'])"),
            function (bar) { return normalized(bar.getAttribute("title")) === name; });
        if (minimized)
            return { why: "the chat of a contact called " + name + " is minimized to the bar", minimized: true,
                     addresses: addresses };
        return { why: "", addresses: addresses };
    }
    // Whether the name names one chat of all the user's: one contact of that name, the user in no
    // group (now or when the notification came).
    function converseAlone(chat, contacts, groups) {
        return !!contacts.addresses && contacts.addresses.size <= 1 && !groups.addresses.size && !groups.minimized.size &&
               !chat.groups.length && !chat.minimizedGroups.length;
    }
    function converseChat(address) {
        return Array.prototype.filter.call(document.querySelectorAll(converseChats), function (chat) {
            return chat.getAttribute("jid") === address;
        })[0] || null;
    }
    var converse = {
        applies: function () { return !!document.querySelector("converse-root, #conversejs"); },
        // Each open chat, by its address, with its messages (sender and text) for the watch.
        parts: function () {
            return Array.prototype.map.call(document.querySelectorAll(converseChats), function (chat) {
                return { element: chat, name: chat.getAttribute("jid") || "", read: function () {
                    var units = [];
                    Array.prototype.forEach.call(chat.querySelectorAll(".chat-msg[data-from]"), function (message) {
                        var text = textOf(message.querySelector(".chat-msg__text"));
                        if (text) units.push({ element: message, text: message.getAttribute("data-from") + "\n" + text,
                                               own: !!message.querySelector(".chat-msg__content--me") });
                    });
                    return units;
                } };
            });
        },
        // What each chat on the page showed of the notified message's words when it came, and the
        // groups the user was in: a group message stays one after the user left the group.
        ofNotification: function (n) {
            var match = /^(.+) says$/.exec(normalized(n.title));
            if (!match) return null;
            var name = normalized(match[1]), words = wordsOf(n.body), before = {};
            // Converse draws a contact's message in her chat on screen before it notifies: the
            // message that just came into a chat from NAME with those words is the notified one,
            // and that chat's count is what it showed before it.
            var came = watch.claim(function (arrival) {
                var chat = arrival.part;
                if (!converseIsGroup(chat) && converseName(chat) !== name) return false;
                return converseSaying(chat, name, words).indexOf(arrival.unit) >= 0;
            });
            Array.prototype.forEach.call(document.querySelectorAll(converseChats), function (chat) {
                var address = chat.getAttribute("jid");
                if (!address) return;
                var saying = converseSaying(chat, name, words);
                if (came && came.part === chat)
                    saying = saying.filter(function (message) { return position(message, came.unit) < 0; });
                before[address] = saying.length;
            });
            var groups = converseGroups();
            return { key: "converse:" + name, name: name, words: words, before: before,
                     groups: Array.from(groups.addresses), minimizedGroups: Array.from(groups.minimized) };
        },
        // What no click can change: the contact list as the user left it, the groups the user
        // left, the notifications since.
        doubt: function (n, others) {
            var chat = n.wqChat, contacts = converseContacts(chat.name);
            if (contacts.why && !contacts.minimized) return contacts.why;
            if (contacts.addresses && contacts.addresses.size > 1) return "two contacts are called " + chat.name;
            var groups = converseGroups();
            if (chat.groups.some(function (group) { return !groups.addresses.has(group); }))
                return "the user left a group the notification may be from";
            if (sameWordsSince(n, others) && !converseAlone(chat, contacts, groups))
                return "another notification of a chat called " + chat.name + " said the same since";
            return "";
        },
        proof: function (editor, n, others) {
            var chat = n.wqChat;
            var place = editor.closest(converseChats);
            if (!place) return "the editor is in no chat";
            var address = place.getAttribute("jid");
            if (!address) return "the chat says no address";
            if (!converseIsGroup(place) && converseName(place) !== chat.name) return "the editor is another contact's";
            // Every chat the notification may be from: the contacts of that name, and the groups.
            var contacts = converseContacts(chat.name);
            if (contacts.why) return contacts.why;
            if (contacts.addresses.size > 1) return "two contacts are called " + chat.name;
            var groups = converseGroups();
            var left = chat.groups.some(function (group) { return !groups.addresses.has(group); }) ||
                       chat.minimizedGroups.some(function (group) { return !groups.minimized.has(group) && !groups.names.has(group); });
            if (left) return "the user left a group the notification may be from";
            var candidates = new Set(contacts.addresses);
            groups.addresses.forEach(function (group) { candidates.add(group); });
            // A chat shows the notified message where its messages of those words grew in number
            // since the notification came; one the page did not show then may show an older one.
            function holds(other, element, pending) {
                var count = converseSaying(element, chat.name, chat.words).length - (pending || 0);
                return Object.prototype.hasOwnProperty.call(chat.before, other) ? count > chat.before[other] : count > 0;
            }
            var mine = converseSaying(place, chat.name, chat.words);
            if (!mine.length) return "the chat does not show the notified message";
            // Where the name names one chat of all the user's (one contact, no group), the chat is
            // known; its showing the words is enough.
            var alone = candidates.size === 1 && candidates.has(address) && !groups.minimized.size &&
                        !chat.minimizedGroups.length;
            if (alone) return "";
            if (sameWordsSince(n, others)) return "another notification of a chat called " + chat.name + " said the same since";
            var pending = sameWordsBefore(n, others, function (other) {
                return Object.prototype.hasOwnProperty.call(other.before, address) ? other.before[address] : -1;
            });
            if (!holds(address, place, pending)) return "the chat showed those words already when the notification came";
            if (groups.minimized.size) return "a group minimized to the bar may hold the notified message";
            var elsewhere = "";
            candidates.forEach(function (other) {
                if (elsewhere || other === address) return;
                var element = converseChat(other);
                if (!element) elsewhere = "the notification may be from " + other + ", which the page does not show";
                else if (holds(other, element)) elsewhere = "another chat shows the notified message too";
            });
            if (elsewhere) return elsewhere;
            if (outOfOrder(mine[mine.length - 1], others, n, function (other) {
                return converseSaying(place, chat.name, other.words);
            })) return "the chat shows an earlier notification's message after these words";
            return "";
        },
        saying: function (editor, text) {
            var place = editor.closest(converseChats);
            if (!place) return -1;
            var words = normalized(text);
            return Array.prototype.filter.call(place.querySelectorAll(".chat-msg"), function (message) {
                var body = message.querySelector(".chat-msg__content--me .chat-msg__text");
                return !!body && textOf(body) === words;
            }).length;
        }
    };

    // --- Any other client: names are all it gives. A notification's title names its chat (a
    //     group's message has the sender before its text); a chat's part of the page is the
    //     nearest part around its editor that shows a heading and holds no other editor, and it
    //     names the chat in its first heading: a heading's text, or a header's titled elements
    //     (controls aside). Only the first heading: further ones may be the messages' senders or,
    //     where the part is the whole page, its chat list, which names every chat. A chat the page
    //     does not draw (clients draw only the open chat, or the part of a long chat list in view)
    //     may share a name: the page recorded how many messages with the notified words the chat
    //     of that name showed when the notification came, and only one more proves the message
    //     came then. ---
    var headingSelector = "h1, h2, h3, h4, h5, h6, [role='heading'], header";
    var controlSelector = "button, [role='button'], a[href], input, select, textarea, [role='menuitem']";
    function partOf(editor, editors) {
        for (var node = editor.parentElement; node && node !== document.body && node !== document.documentElement;
             node = node.parentElement) {
            var holdsAnother = editors.some(function (other) { return other !== editor && node.contains(other); });
            if (holdsAnother) return null;
            if (node.querySelector(headingSelector)) return node;
        }
        return null;
    }
    // The name a part gives its chat, and the elements it reads it from; no name where the heading
    // names none or more than one.
    function partName(part) {
        var heading = part.querySelector(headingSelector);
        if (!heading) return { name: "", names: new Set(), sources: [] };
        var names = new Set(), sources = [heading];
        if (heading.tagName === "HEADER") {
            Array.prototype.forEach.call(heading.querySelectorAll("[title]"), function (titled) {
                if (titled.closest(controlSelector)) return;
                var title = normalized(titled.getAttribute("title"));
                if (title) names.add(title);
                sources.push(titled);
            });
            // A header without titles names its chat in a heading of its own.
            var inner = names.size ? null : heading.querySelector("h1, h2, h3, h4, h5, h6, [role='heading']");
            if (inner) {
                if (textOf(inner)) names.add(textOf(inner));
                if (normalized(inner.getAttribute("title"))) names.add(normalized(inner.getAttribute("title")));
                sources.push(inner);
            }
        } else {
            var text = textOf(heading), title = normalized(heading.getAttribute("title"));
            if (text) names.add(text);
            if (title) names.add(title);
        }
        return { name: names.size === 1 ? names.values().next().value : "", names: names, sources: sources };
    }
    // The messages of `part` that say `words`: an element showing the words (the innermost one),
    // or, where the words have a sender before them, one showing the rest whose own message shows
    // the sender. Not in the editors or the part's heading.
    function partSaying(part, words) {
        var skip = allEditors().filter(function (editor) { return part.contains(editor); });
        var heading = part.querySelector(headingSelector);
        if (heading) skip.push(heading);
        var cache = new Map(), found = [], rest = [];
        Array.prototype.forEach.call(part.querySelectorAll("*"), function (element) {
            if (!outside(element, skip)) return;
            var shown = normalized(shownText(element, cache));
            if (says(shown, words)) found.push(element);
            else if (words.sender && says(shown, words.sender.rest)) rest.push(element);
        });
        found = innermost(found);
        if (words.sender) {
            rest = innermost(rest);
            rest.forEach(function (element) {
                if (senderShown(element, part, words.sender.name, rest, cache)) found.push(element);
            });
        }
        return found.sort(position);
    }
    // Whether the message around `element` shows `name`: an element of it (up to where it would
    // take in another message of the same words) whose text, title or label is the name.
    function senderShown(element, part, name, same, cache) {
        for (var around = element.parentElement, steps = 0; around && around !== part && steps < 6;
             around = around.parentElement, steps++) {
            var another = same.some(function (other) { return other !== element && around.contains(other); });
            if (another) return false;
            var shows = Array.prototype.some.call(around.querySelectorAll("*"), function (candidate) {
                if (element.contains(candidate)) return false;
                return titleOf(candidate) === name ||
                       (!candidate.firstElementChild && normalized(shownText(candidate, cache)) === name);
            });
            if (shows) return true;
        }
        return false;
    }
    // Elements that name `name` as a chat outside `part`: other parts' headings, and anything
    // outside every part (a chat list) that shows the name as its text, title or label, but for
    // the row the page marks as the chat on screen (selected or current). Within `part`, a further
    // heading or titled element naming it (a part that is the whole page holds the chat list).
    function othersNamed(name, part, sources) {
        var editors = allEditors(), parts = [];
        editors.forEach(function (editor) {
            var other = partOf(editor, editors);
            if (other && parts.indexOf(other) < 0) parts.push(other);
        });
        var carriers = parts.filter(function (other) { return other !== part && partName(other).names.has(name); });
        var cache = new Map();
        function naming(element) {
            if (titleOf(element) === name) return true;
            return !element.firstElementChild && normalized(shownText(element, cache)) === name;
        }
        var selected = "[aria-selected='true'], [aria-current]:not([aria-current='false'])";
        Array.prototype.forEach.call(document.body ? document.body.querySelectorAll("*") : [], function (element) {
            if (element.closest(selected)) return;
            var inPart = parts.filter(function (other) { return other.contains(element); })[0];
            if (inPart && inPart !== part) return;
            if (inPart === part) {
                if (!element.matches(headingSelector + ", [title]") || element.closest(controlSelector)) return;
                if (sources.some(function (source) { return source === element || source.contains(element); })) return;
                if (normalized(element.getAttribute("title")) === name || (element.matches(headingSelector) && textOf(element) === name))
                    carriers.push(element);
                return;
            }
            if (naming(element)) carriers.push(element);
        });
        return carriers;
    }
    // The parts of the page that show a chat (around each editor) with their chats' names, for
    // the watch.
    function genericParts() {
        var editors = allEditors(), found = [];
        editors.forEach(function (editor) {
            var part = partOf(editor, editors);
            if (!part || found.some(function (other) { return other.element === part; })) return;
            found.push({ element: part, name: partName(part).name, read: function () { return partUnits(part); } });
        });
        return found;
    }
    // A part's messages as the watch reads them: every element with text of its own (its text
    // nodes, its images' alternative texts), in the page's order, but for the part's heading and
    // editors. Clients draw a message as a few such elements (sender, text, time).
    function partUnits(part) {
        var heading = part.querySelector(headingSelector), units = [];
        var walker = document.createTreeWalker(part, NodeFilter.SHOW_ELEMENT, { acceptNode: function (node) {
            if (node === heading || /^(SCRIPT|STYLE|TEMPLATE|TEXTAREA)$/.test(node.tagName) || node.isContentEditable)
                return NodeFilter.FILTER_REJECT;
            return NodeFilter.FILTER_ACCEPT;
        } });
        for (var element = walker.nextNode(); element; element = walker.nextNode()) {
            var own = [];
            for (var child = element.firstChild; child; child = child.nextSibling) {
                if (child.nodeType === 3) own.push(child.data);
                else if (child.tagName === "IMG") own.push(child.getAttribute("alt") || "");
                else if (child.tagName === "BR") own.push(" ");
            }
            var text = normalized(own.join(""));
            if (text) units.push({ element: element, text: text });
        }
        return units;
    }
    var generic = {
        applies: function () { return true; },
        parts: genericParts,
        // How many messages with the notified words the parts of that name show as the
        // notification comes; where one of them just came into such a part (the client drew it
        // first), what that part showed before it. A part that shows less of its chat than it did
        // (being filled anew) counts what it showed then.
        ofNotification: function (n) {
            var name = normalized(n.title);
            if (!name) return null;
            var words = wordsOf(n.body), before = 0;
            var came = watch.claim(function (arrival) {
                return arrival.name === name && partSaying(arrival.part, words).some(function (element) {
                    return arrival.element === element || arrival.element.contains(element);
                });
            });
            genericParts().forEach(function (part) {
                if (part.name !== name) return;
                var shown = partSaying(part.element, words), count = shown.length;
                if (came && came.part === part.element) {
                    count = shown.filter(function (element) {
                        return !came.element.contains(element) && position(element, came.element) < 0;
                    }).length;
                }
                var fuller = watch.fuller(part.element, name);
                if (fuller) {
                    count = Math.max(count, fuller.filter(function (text) {
                        return says(text, words) || (!!words.sender && says(text, words.sender.rest));
                    }).length);
                }
                before = Math.max(before, count);
            });
            return { key: "title:" + name, name: name, words: words, before: before };
        },
        proof: function (editor, n, others) {
            var chat = n.wqChat;
            var part = partOf(editor, allEditors());
            if (!part) return "the editor has no part of its own that shows a heading";
            var named = partName(part);
            if (named.name !== chat.name) return named.name ? "the editor is another chat's" : "the editor's heading names no one chat";
            // A chat of the name that wrote since may be the one on screen now, showing these
            // words from before: names cannot tell it from the notified one.
            var since = (others || []).some(function (other) { return other.wqOrder > n.wqOrder; });
            if (since) return "a chat called " + chat.name + " wrote again since the notification";
            if (othersNamed(chat.name, part, named.sources).length) return "another chat on the page is called " + chat.name;
            var shown = partSaying(part, chat.words);
            var pending = sameWordsBefore(n, others, function (other) { return other.before; });
            if (shown.length <= chat.before + pending)
                return shown.length ? "the chat showed those words already when the notification came"
                                    : "the chat does not show the notified message";
            if (outOfOrder(shown[shown.length - 1], others, n, function (other) { return partSaying(part, other.words); }))
                return "the chat shows an earlier notification's message after these words";
            return "";
        },
        doubt: function (n, others) {
            var chat = n.wqChat;
            var since = (others || []).some(function (other) { return other.wqOrder > n.wqOrder; });
            return since ? "a chat called " + chat.name + " wrote again since the notification" : "";
        },
        saying: function (editor, text) {
            var part = partOf(editor, allEditors());
            if (!part) return -1;
            var words = wordsOf(text);
            words.sender = null;
            words.prefix = "";
            return partSaying(part, words).length;
        }
    };

    // --- what came into each chat the page shows: the page watched as it draws ---
    //
    // A client that draws a message in the chat on screen before it notifies shows the notified
    // words there already when the notification is made, as a namesake's chat may show the same
    // words said before. What tells them apart is how the chat came to show them: its part of the
    // page showed a list of messages, then that list with exactly one more message at its end.
    // That message came into that chat (an arrival), and the notification made next with its
    // words and sender claims it. A profile hands the watch the chats' parts of the page
    // (`parts()`: each one's element, its chat's name, and `read()`, its messages as units, an
    // element with its text each, in the page's order, `own` where the client says the user wrote
    // it).
    //
    // No arrival: a list drawn anew (new elements), a part that names another chat than before,
    // older messages put before the first, an edited or replaced message, a list that showed
    // nothing (a chat drawn for the first time looks the same), several messages at once, the
    // user's own message. Nor one more message on a list being filled anew one message at a time:
    // the list before it must be all the part ever showed of that chat (one being filled shows
    // less until it is whole), and must have come at once, by an arrival, or have stayed as it was
    // while the page did something else twice (a notification, a key, a press, the focus: a list
    // filled one message at a time changes in between). A key, a press or the focus before the
    // notification comes also undoes every arrival not claimed yet: the notification that announces
    // a message comes right after it, and one that comes later cannot tell a message the client
    // did not notify (the chat on screen, read as it came) from the one it announces. Nothing here
    // reads a clock, and nothing counts for being a new element.
    var watch = (function () {
        var states = new WeakMap();  // a part's element -> what it showed when last read
        var shown = new Map();       // a chat's name -> the units' texts its part showed at its fullest
        var looked = [];             // the parts at the last look
        var drafts = [];             // what an editor held as the user sent it (Return, a press)
        var epoch = 0;               // how many times the page did something else
        var observer = null;
        var maximumNames = 64, maximumArrivals = 4, maximumDrafts = 8, maximumUnits = 20000;

        function sameUnit(a, b) {
            return a.element === b.element && a.text === b.text;
        }
        function sameUnits(a, b) {
            return a.length === b.length && a.every(function (unit, index) { return sameUnit(unit, b[index]); });
        }
        function sameTexts(units, texts) {
            return !!texts && units.length === texts.length &&
                   units.every(function (unit, index) { return unit.text === texts[index]; });
        }
        // Whether `units` shows less than `texts`, in its order: a list being filled anew, or cut.
        function shorter(units, texts) {
            if (!texts || units.length >= texts.length) return false;
            var at = 0;
            for (var i = 0; i < texts.length && at < units.length; i++)
                if (texts[i] === units[at].text) at++;
            return at === units.length;
        }
        function remember(name, units) {
            shown.delete(name);
            shown.set(name, units.map(function (unit) { return unit.text; }));
            if (shown.size > maximumNames) shown.delete(shown.keys().next().value);
        }
        // `now` as `before` with a run of units put in at one place, all else the same elements
        // with the same texts: where, and how many.
        function insertion(before, now) {
            var count = now.length - before.length;
            if (count <= 0) return null;
            var at = 0;
            while (at < before.length && sameUnit(before[at], now[at])) at++;
            for (var i = at; i < before.length; i++)
                if (!sameUnit(before[i], now[i + count])) return null;
            return { at: at, count: count };
        }
        // The one element that holds the units put in and no other, put at the end of a list that
        // held a message before it; null where they are more than one message, or no such list.
        function appended(part, units, added) {
            var first = units[added.at], last = units[added.at + added.count - 1];
            var previous = units[added.at - 1], following = units[added.at + added.count];
            if (!previous) return null;
            var message = first.element;
            while (message.parentElement && message.parentElement !== part &&
                   !message.parentElement.contains(previous.element) &&
                   !(following && message.parentElement.contains(following.element)))
                message = message.parentElement;
            if (!message.contains(last.element)) return null;
            var list = message.parentElement;
            if (!list || !list.contains(previous.element)) return null;
            if (following && list.contains(following.element)) return null;
            return message;
        }
        // The user's own message: the client says so, or it shows what an editor held as the user
        // sent it (each such text once).
        function ownMessage(message, units) {
            if (units.some(function (unit) { return unit.own; })) return true;
            var text = textOf(message);
            var at = -1;
            drafts.some(function (draft, index) {
                if (text.indexOf(draft) >= 0) at = index;
                return at >= 0;
            });
            if (at >= 0) drafts.splice(at, 1);
            return at >= 0;
        }
        // What `part` shows now, against what it showed when last read (`before`): the same
        // state where nothing changed; null where the part cannot be read.
        function read(part, before) {
            var units = part.read();
            if (!Array.isArray(units) || units.length > maximumUnits) return null;
            var name = part.name;
            if (before && before.name === name && sameUnits(before.units, units)) return before;
            var known = shown.get(name) || null;
            var next = { name: name, units: units, settled: false, changed: epoch, arrivals: [] };
            if (!before || before.name !== name) {
                // The part first seen, or showing another chat: its list came at once, unless it
                // shows less of that chat than its part showed before (being filled anew).
                var partial = shorter(units, known);
                next.settled = units.length > 0 && !partial;
                if (!partial) remember(name, units);
                return next;
            }
            var added = insertion(before.units, units);
            var message = added && appended(part.element, units, added);
            if (message && before.settled && sameTexts(before.units, known)) {
                next.settled = true;
                next.arrivals = before.arrivals.concat([{
                    part: part.element, name: name, element: message, unit: units[added.at].element,
                    own: ownMessage(message, units.slice(added.at, added.at + added.count)),
                    claimed: false, undone: false
                }]).slice(-maximumArrivals);
                remember(name, units);
            } else if (!shorter(units, known)) {
                // More, but not one message come in (maybe a list being filled: not whole yet), or
                // drawn anew at once, edited, older messages shown: the list as it is now.
                next.settled = !added && units.length > 0;
                remember(name, units);
            }
            return next;
        }
        function look(records) {
            try {
                var current = profile();
                var found = typeof current.parts === "function" ? current.parts() : [];
                looked = found;
                found.forEach(function (part) {
                    var before = states.get(part.element);
                    if (before && before.name === part.name && records &&
                        !records.some(function (record) { return part.element.contains(record.target); }))
                        return;
                    var next = read(part, before);
                    if (next) states.set(part.element, next);
                    else states.delete(part.element);
                });
            } catch (error) {
                looked = [];
            }
        }
        function pending() {
            if (observer) look(observer.takeRecords());
        }
        // The page did something else: lists that stayed as they were since the time before are
        // whole. `undo`: arrivals not claimed yet are no longer what a notification announces.
        function checkpoint(undo) {
            pending();
            epoch++;
            looked.forEach(function (part) {
                var state = states.get(part.element);
                if (!state || state.name !== part.name) return;
                if (undo) state.arrivals.forEach(function (arrival) { if (!arrival.claimed) arrival.undone = true; });
                if (state.changed >= epoch - 1 || state.settled || shorter(state.units, shown.get(state.name))) return;
                state.settled = state.units.length > 0;
                remember(state.name, state.units);
            });
        }
        function heard(event) {
            if (event.type === "keydown" && (event.key === "Enter" || event.keyCode === 13) && !event.shiftKey) {
                var editor = event.target && event.target.closest ? event.target.closest(editorSelector) : null;
                var text = editor ? normalized(editor.tagName === "TEXTAREA" ? editor.value : editor.innerText) : "";
                if (text) {
                    drafts.push(text);
                    if (drafts.length > maximumDrafts) drafts.shift();
                }
            }
            if (event.type === "pointerdown" && event.target && event.target.closest && event.target.closest(controlSelector)) {
                allEditors().forEach(function (editor) {
                    var text = normalized(editor.tagName === "TEXTAREA" ? editor.value : editor.innerText);
                    if (!text) return;
                    drafts.push(text);
                    if (drafts.length > maximumDrafts) drafts.shift();
                });
            }
            if (event.isTrusted || event.type === "focus" || event.type === "blur" || event.type === "visibilitychange")
                checkpoint(true);
        }
        function start() {
            if (observer || typeof MutationObserver !== "function" || !document.documentElement) return;
            observer = new MutationObserver(look);
            observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true,
                                         attributeFilter: ["alt", "title", "aria-label"] });
            document.addEventListener("keydown", heard, true);
            document.addEventListener("pointerdown", heard, true);
            document.addEventListener("visibilitychange", heard);
            window.addEventListener("focus", heard);
            window.addEventListener("blur", heard);
            look(null);
        }
        // Watching costs nothing while the page starts: it begins once the page has loaded (a chat
        // drawn before shows no arrival anyway), or when a notification comes first.
        if (document.readyState === "complete") start();
        else window.addEventListener("load", start, { once: true });

        return {
            // The one arrival a notification announces: of those not claimed or undone, still in
            // their part, `matches` says which have its words and sender; none where they are in
            // more than one part (which one, nothing tells), else the first.
            claim: function (matches) {
                start();
                pending();
                var found = [];
                looked.forEach(function (part) {
                    var state = states.get(part.element);
                    if (!state || state.name !== part.name || !part.name) return;
                    state.arrivals.forEach(function (arrival) {
                        if (arrival.claimed || arrival.undone || arrival.own || !part.element.contains(arrival.element)) return;
                        if (matches(arrival)) found.push(arrival);
                    });
                });
                if (!found.length || found.some(function (arrival) { return arrival.part !== found[0].part; })) return null;
                found[0].claimed = true;
                return found[0];
            },
            // What the part of the name showed at its fullest, where it now shows less of it (being
            // filled anew): its units' texts; else null.
            fuller: function (element, name) {
                var state = states.get(element), known = shown.get(name);
                return state && state.name === name && shorter(state.units, known) ? known : null;
            },
            checkpoint: checkpoint
        };
    })();

    var profiles = [standin, converse, generic];
    function profile() {
        for (var i = 0; i < profiles.length; i++) {
            try {
                if (profiles[i].applies()) return profiles[i];
            } catch (error) {
                // a client this profile cannot read is not that client
            }
        }
        return generic;
    }
    // A profile that fails proves nothing: no guess.
    var chats = Object.freeze({
        ofNotification: function (n) {
            var chat = null;
            try {
                chat = profile().ofNotification(n) || null;
            } catch (error) {
                chat = null;
            }
            // A notification is the page doing something else: lists that stayed as they were
            // since the time before are whole.
            try {
                watch.checkpoint(false);
            } catch (error) {
                // the watch proves nothing then, and refuses nothing that it did not
            }
            return chat;
        },
        proof: function (editor, n, others) {
            try {
                if (!n || !n.wqChat) return "the notification's chat is not known";
                var why = profile().proof(editor, n, others);
                return typeof why === "string" ? why : "the page could not be read";
            } catch (error) {
                return "the page could not be read: " + error;
            }
        },
        doubt: function (n, others) {
            try {
                if (!n || !n.wqChat) return "the notification's chat is not known";
                var why = profile().doubt(n, others);
                return typeof why === "string" ? why : "the page could not be read";
            } catch (error) {
                return "the page could not be read: " + error;
            }
        },
        saying: function (editor, text) {
            try {
                var count = profile().saying(editor, text);
                return typeof count === "number" && isFinite(count) ? count : -1;
            } catch (error) {
                return -1;
            }
        }
    });
    try {
        Object.defineProperty(window, "wqChats", { value: chats, writable: false, configurable: false });
    } catch (error) {
        // a page that took the name first gets no replies placed
    }
})();

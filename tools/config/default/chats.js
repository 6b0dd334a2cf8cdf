// Which chat a notification and a message editor belong to. This is the one part of the page
// scripts that knows web clients by their structure; a configuration teaches the bridge another
// client by replacing this file (the manifest puts it before the bridge, inject-start.js).
//
// The bridge types a reply only into the one visible editor whose chat this file names with the
// same key as the answered notification's chat. Two rules keep that safe:
// - A key names one chat. Where a client's notification could stand for more than one chat (a
//   group message that only names its sender, two contacts of the same name), `doubt` says why,
//   and nothing is typed.
// - Nothing is guessed: a notification or an editor this file cannot read names no chat.
//
// window.wqChats:
//   ofNotification(n)  -> { key, name, byName } or null; n has title, body, tag and data. `name`
//                          is what the user calls the chat (the group, not the sender), for the
//                          program's note when a reply could not be sent. `byName` says that the
//                          key is no more than the name the page shows, which a chat the page does
//                          not draw may share: the bridge then takes only an editor that came to
//                          name the chat after the notification's click.
//   ofEditor(editor)   -> the keys of the chat that editor writes to (an empty list: none known)
//   doubt(chat)        -> why `chat` could be another one in the page as it is now; "" for none
//   shows(editor, n)   -> whether the editor's chat shows the message n notified of, where the
//                          client's chats show their messages in a way this file can read (true
//                          where it cannot tell): a proof of its own that the chat is n's, beside
//                          the names
(function () {
    "use strict";
    if (window !== window.top || window.wqChats) return;

    function normalized(text) {
        return String(text === undefined || text === null ? "" : text).normalize("NFC").replace(/\s+/g, " ").trim();
    }
    function textOf(element) {
        return element ? normalized(element.textContent) : "";
    }
    var editorSelector = 'textarea, [contenteditable]:not([contenteditable="false"])';
    // Every editor in the document, shown or not: a chat's container holds one and no other.
    function allEditors() {
        return Array.prototype.filter.call(document.querySelectorAll(editorSelector), function (element) {
            if (element.tagName === "TEXTAREA") return true;
            return element.isContentEditable && !(element.parentElement && element.parentElement.isContentEditable);
        });
    }

    // --- Our stand-in web client (the tests' page): every chat carries its identifier. A chat's
    //     section is [data-chat="ID"] with the chat's name in data-name; its notifications carry
    //     { chat: ID, name: NAME } as their data. ---
    var standin = {
        applies: function () { return !!document.querySelector("[data-standin-chats]"); },
        ofNotification: function (n) {
            var data = n.data;
            if (!data || typeof data !== "object" || typeof data.chat !== "string" || !data.chat) return null;
            return { key: "standin:" + data.chat, name: normalized(data.name) || normalized(n.title) };
        },
        ofEditor: function (editor) {
            var section = editor.closest("[data-chat]");
            return section && section.dataset.chat ? ["standin:" + section.dataset.chat] : [];
        },
        shows: function () { return true; },
        doubt: function () { return ""; }
    };

    // --- Converse.js: a contact's message notifies as "NAME says" (NAME as the roster shows
    //     it); each open chat is a <converse-chat> or <converse-muc> whose heading shows the
    //     contact's or the group's name. A group message notifies as "NICK says" with no word of
    //     its group, exactly like a contact's: while the user is in a group, no such notification
    //     can be tied to one chat. ---
    // The user is in a group when the page shows one anywhere. A group's <converse-muc> is in the
    // document only while the group is on screen: in the one-chat-at-a-time layout a group behind
    // a contact's chat has none, and a group message answered then would go to a contact of the
    // sender's name. Every group the user is in is listed in the control box (its list of open
    // groups, in the document whenever the control box is, as it always is in that layout), and in
    // the side-by-side layout a group not on screen is minimized to the bar.
    var converseGroups = "converse-muc, converse-rooms-list [data-room-jid], converse-minimized-chat[type='chatroom']";
    var converse = {
        applies: function () { return !!document.querySelector("converse-root, #conversejs"); },
        // Whether the user was in a group when it came is kept with it: a group message stays one
        // after the user left the group, when nothing on the page shows a group any more.
        ofNotification: function (n) {
            var match = /^(.+) says$/.exec(normalized(n.title));
            if (!match) return null;
            return { key: "converse-contact:" + match[1], name: match[1], contact: match[1],
                     inGroup: !!document.querySelector(converseGroups) };
        },
        ofEditor: function (editor) {
            var chat = editor.closest("converse-chat, converse-muc");
            if (!chat) return [];
            var name = textOf(chat.querySelector(".chatbox-title__text"));
            if (!name) return [];
            return [(chat.tagName === "CONVERSE-MUC" ? "converse-group:" : "converse-contact:") + name];
        },
        // The chat must show the message itself: a chat of the same name that the client did not
        // get it in (a group no list shows, a contact's namesake) holds no such message.
        shows: function (editor, n) {
            var chat = editor.closest("converse-chat, converse-muc");
            var body = normalized(n.body);
            if (!chat || !body) return false;
            return Array.prototype.some.call(chat.querySelectorAll(".chat-msg__text"), function (text) {
                return textOf(text) === body;
            });
        },
        doubt: function (chat) {
            if (chat.inGroup || document.querySelector(converseGroups))
                return "the user is or was in a group, whose messages notify like a contact's";
            // Two contacts of one name: the contact list's entries (by address) and the open chats'
            // headings. Only a list the page shows whole names every contact: none at all where
            // the control box is closed (the side-by-side layout), a part where the user filters it.
            var roster = document.querySelector("converse-roster");
            if (!roster || !roster.querySelector(".roster-contacts")) return "the contact list is not on the page";
            var filter = roster.querySelector("converse-list-filter");
            if (filter) {
                var text = filter.querySelector("input.items-filter"), state = filter.querySelector("select.state-type");
                if (!text || !state || normalized(text.value) || state.value) return "the contact list is filtered";
            }
            var addresses = new Set();
            Array.prototype.forEach.call(document.querySelectorAll(".open-chat[data-jid]"), function (link) {
                if (textOf(link.querySelector(".contact-name")) === chat.contact) addresses.add(link.getAttribute("data-jid"));
            });
            Array.prototype.forEach.call(document.querySelectorAll("converse-chat[jid]"), function (open) {
                if (textOf(open.querySelector(".chatbox-title__text")) === chat.contact) addresses.add(open.getAttribute("jid"));
            });
            return addresses.size > 1 ? "two contacts are called " + chat.contact : "";
        }
    };

    // --- Any other client: the notification's title names its chat, and the chat's part of the
    //     page (the nearest part around the editor that shows a heading and holds no other
    //     editor) shows that name in its first heading: a header's titled elements, or a heading's
    //     text. Only the first: further ones may be the messages' senders or, where the part is
    //     the whole page, its chat list, which names every chat. ---
    var headingSelector = "h1, h2, h3, h4, h5, h6, [role='heading'], header";
    function containerOf(editor, editors) {
        for (var node = editor.parentElement; node && node !== document.body && node !== document.documentElement;
             node = node.parentElement) {
            var holdsAnother = editors.some(function (other) { return other !== editor && node.contains(other); });
            if (holdsAnother) return null;
            if (node.querySelector(headingSelector)) return node;
        }
        return null;
    }
    function headingNames(container) {
        var heading = container.querySelector(headingSelector);
        if (!heading) return [];
        var names = [];
        function add(name) {
            name = normalized(name);
            if (name && names.indexOf(name) < 0) names.push(name);
        }
        if (heading.tagName === "HEADER") {
            Array.prototype.forEach.call(heading.querySelectorAll("[title]"), function (titled) {
                add(titled.getAttribute("title"));
            });
        } else {
            add(heading.textContent);
            add(heading.getAttribute("title"));
        }
        return names;
    }
    var generic = {
        applies: function () { return true; },
        ofNotification: function (n) {
            var title = normalized(n.title);
            return title ? { key: "title:" + title, name: title, byName: true } : null;
        },
        ofEditor: function (editor) {
            var container = containerOf(editor, allEditors());
            return container ? headingNames(container).map(function (name) { return "title:" + name; }) : [];
        },
        shows: function () { return true; },
        doubt: function (chat) {
            var editors = allEditors();
            var naming = editors.filter(function (editor) { return generic.ofEditor(editor).indexOf(chat.key) >= 0; });
            return naming.length > 1 ? "more than one chat is called " + chat.name : "";
        }
    };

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
    // A profile that fails names nothing: no guess.
    function guarded(name, fallback) {
        return function (value) {
            try {
                return profile()[name](value);
            } catch (error) {
                return fallback;
            }
        };
    }
    var chats = Object.freeze({
        ofNotification: guarded("ofNotification", null),
        ofEditor: guarded("ofEditor", []),
        doubt: guarded("doubt", "the page could not be read"),
        shows: function (editor, n) {
            try {
                return profile().shows(editor, n) === true;
            } catch (error) {
                return false;
            }
        }
    });
    try {
        Object.defineProperty(window, "wqChats", { value: chats, writable: false, configurable: false });
    } catch (error) {
        // a page that took the name first gets no replies placed
    }
})();

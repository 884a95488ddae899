// The Kestrix page: a message log, the list of aircraft heard, and one
// aircraft's data with its messages. Everything comes from the JSON API
// (RpcCall, rpc.js). Times, ids, frequencies, levels and counts come as JSON
// numbers, "acknowledged" as a boolean, the rest as text; field() reads any of
// them as text and toInt() as a number. Every text from a record is escaped
// before it reaches the page: message texts come off the air and may hold
// anything.
(function ($) {
  'use strict';

  var LOG_POLL_MS = 3000;
  var AIRCRAFT_POLL_MS = 1000;
  var AIRCRAFT_MESSAGES_POLL_MS = 5000;
  var LOG_LIMIT = 300;
  var PAGE_SIZE = 20;
  var ACTIVE_SECONDS = 300;
  var IDLE_SECONDS = 3600;
  var PHOTO_RETRY_MS = 10 * 60 * 1000;
  var TAB_COOKIE = 'prevActiveTab';

  var EMPTY_PHOTO = '/img/empty.jpg';
  var NO_REGISTRATION_PHOTO = '/img/stantion.png';

  // ---------------------------------------------------------------- helpers

  function escapeHtml(value) {
    return String(value).replace(/[&<>"'`]/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' }[c];
    });
  }

  // A record field as text; undefined, null and objects count as absent.
  function field(record, key) {
    var v = record ? record[key] : undefined;
    if (v === undefined || v === null || typeof v === 'object') return undefined;
    return String(v);
  }

  // The first of several keys that is present and not blank.
  function firstField(record, keys) {
    for (var i = 0; i < keys.length; i++) {
      var v = field(record, keys[i]);
      if (v !== undefined && $.trim(v) !== '') return v;
    }
    return undefined;
  }

  function toInt(value) {
    var n = parseInt(value, 10);
    return isNaN(n) ? 0 : n;
  }

  function nowSeconds() {
    return Math.floor(Date.now() / 1000);
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // Lists come as arrays (the aircraft, one aircraft's messages) or as
  // objects keyed "msg0", "msg1", ... (the recent messages); both, and a
  // missing list, become an array here.
  function asList(node) {
    if ($.isArray(node)) return node;
    if (node && typeof node === 'object') {
      return $.map(Object.keys(node), function (k) { return [node[k]]; });
    }
    return [];
  }

  function byTimestampAndId(a, b) {
    return (toInt(a.timestamp) - toInt(b.timestamp)) || (toInt(a.id) - toInt(b.id));
  }

  function formatClock(seconds) {
    if (!seconds) return '';
    var d = new Date(seconds * 1000);
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
  }

  // HH:MM:SS, or MM:SS below one hour.
  function formatDuration(seconds) {
    seconds = Math.max(0, seconds);
    var h = Math.floor(seconds / 3600);
    var m = Math.floor(seconds % 3600 / 60);
    var s = seconds % 60;
    return (h >= 1 ? pad2(h) + ':' : '') + pad2(m) + ':' + pad2(s);
  }

  function formatAge(seconds) {
    if (seconds < 60) return seconds + ' s';
    if (seconds < 3600) return Math.floor(seconds / 60) + ' min';
    return formatDuration(seconds);
  }

  function imageTag(src, title, cls) {
    return '<img src="' + escapeHtml(src) + '" class="' + cls + '" alt=""' +
      (title ? ' title="' + escapeHtml(title) + '"' : '') +
      ' onerror="this.style.visibility=\'hidden\'">';
  }

  // A poll that runs `step(done)` now and again `intervalMs` after each step
  // has finished, so a slow server never piles up requests.
  function Poller(intervalMs, step) {
    this.intervalMs = intervalMs;
    this.step = step;
    this.timer = null;
    this.running = false;
    this.generation = 0;
  }
  Poller.prototype.start = function () {
    if (this.running) return;
    this.running = true;
    this.run();
  };
  Poller.prototype.stop = function () {
    this.running = false;
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  };
  Poller.prototype.restart = function () {
    this.stop();
    this.start();
  };
  Poller.prototype.run = function () {
    var self = this;
    var generation = this.generation;
    this.timer = null;
    this.step(function () {
      // A reply to a poll that was stopped meanwhile schedules nothing.
      if (!self.running || generation !== self.generation) return;
      self.timer = setTimeout(function () { self.run(); }, self.intervalMs);
    }, function () {
      return self.running && generation === self.generation;
    });
  };

  // ---------------------------------------------------------------- photos

  var config = { vrsUrl: '', picturesUrl: '', localPicturesUrl: '' };
  var photoFailedAt = {};  // registration -> time (ms) its photo last failed
  var photoLoaded = {};    // registration -> URL that loaded

  function photoUrl(registration) {
    var reg = encodeURIComponent(registration);
    if (config.vrsUrl) return config.vrsUrl + '/VirtualRadar/images/File-' + reg + '/Picture.png';
    if (config.picturesUrl) return config.picturesUrl + reg + '.jpg';
    if (config.localPicturesUrl) return config.localPicturesUrl + reg + '.jpg';
    return '/pictures/' + reg + '.jpg';
  }

  // Shows the placeholder in `img`, then the aircraft's photo once it has
  // loaded. A registration whose photo failed keeps the placeholder for ten
  // minutes before it is asked for again.
  function showPhoto(img, registration) {
    var $img = $(img);
    $img.data('kx-reg', registration);
    if (!registration) {
      $img.attr('src', NO_REGISTRATION_PHOTO);
      return;
    }
    if (photoLoaded[registration]) {
      $img.attr('src', photoLoaded[registration]);
      return;
    }
    $img.attr('src', EMPTY_PHOTO);
    var failedAt = photoFailedAt[registration];
    if (failedAt !== undefined && Date.now() - failedAt < PHOTO_RETRY_MS) return;
    var url = photoUrl(registration);
    var probe = new Image();
    probe.onload = function () {
      delete photoFailedAt[registration];
      photoLoaded[registration] = url;
      // The element may show another aircraft by now.
      if ($img.data('kx-reg') === registration) $img.attr('src', url);
    };
    probe.onerror = function () {
      photoFailedAt[registration] = Date.now();
    };
    probe.src = url;
  }

  function photoTag(registration) {
    return '<img class="kx-photo" alt="" src="' + (registration ? EMPTY_PHOTO : NO_REGISTRATION_PHOTO) +
      '" data-photo-reg="' + escapeHtml(registration || '') + '">';
  }

  // Starts the photo loads of the tags that photoTag made inside `root`.
  function loadPhotos(root) {
    $(root).find('img[data-photo-reg]').each(function () {
      var reg = $(this).attr('data-photo-reg');
      $(this).removeAttr('data-photo-reg');
      showPhoto(this, reg);
    });
  }

  // ---------------------------------------------------------------- routes

  var airportInfo = {};  // code -> {loading: bool, html: text}

  // The route "EGLL-KJFK" as one span per airport; each gets its tooltip on
  // first hover.
  function routeHtml(route) {
    if (!route) return '';
    return $.map(route.split('-'), function (code) {
      code = $.trim(code);
      if (!code) return null;
      return '<span class="kx-airport" data-code="' + escapeHtml(code) + '">' + escapeHtml(code) + '</span>';
    }).join('<span class="kx-route-sep">&ndash;</span>');
  }

  function airportTitle(code) {
    var info = airportInfo[code];
    if (!info || info.loading) return escapeHtml(code) + ' &hellip;';
    return info.html;
  }

  function airportInfoHtml(data) {
    var rows = [['Name', 'name'], ['Location', 'location'], ['Country', 'country'], ['IATA', 'iata'], ['ICAO', 'icao']];
    var html = '';
    $.each(rows, function (_, row) {
      var v = field(data, row[1]);
      if (v !== undefined && v !== '') html += '<div><b>' + row[0] + ':</b> ' + escapeHtml(v) + '</div>';
    });
    return html || 'Not Found';
  }

  function refreshAirportTooltips(code) {
    $('.kx-airport').each(function () {
      if ($(this).attr('data-code') === code && $(this).attr('aria-describedby')) $(this).tooltip('show');
    });
  }

  function lookUpAirport(code) {
    if (airportInfo[code]) return;
    airportInfo[code] = { loading: true, html: '' };
    RpcCall('getInfo', { api: 'airport', query: code }, function (reply) {
      airportInfo[code] = { loading: false, html: airportInfoHtml(reply.data) };
      refreshAirportTooltips(code);
    }, function () {
      airportInfo[code] = { loading: false, html: 'Not Found' };
      refreshAirportTooltips(code);
    });
  }

  $(document).on('mouseenter', '.kx-airport', function () {
    var $el = $(this);
    var code = $el.attr('data-code');
    if (!$el.data('bs.tooltip')) {
      $el.tooltip({
        html: true,
        container: 'body',
        placement: 'top',
        title: function () { return airportTitle(code); }
      });
      $el.tooltip('show');
    }
    lookUpAirport(code);
  });

  // Tooltips live in <body>; the element they belong to may be replaced.
  function dropTooltips(root) {
    $(root).find('.kx-airport').each(function () {
      if ($(this).data('bs.tooltip')) $(this).tooltip('destroy');
    });
  }

  // ---------------------------------------------------------------- message blocks

  // [label, value html] pairs of one message record, each only when present.
  function messageFields(m) {
    var out = [];
    function add(label, value, raw) {
      if (value === undefined || value === '') return;
      out.push([label, raw ? value : escapeHtml(value)]);
    }
    var source = field(m, 'source');
    if (source === 'NET') add('Source', 'Network ' + (field(m, 'sourceId') || ''));
    else if (source !== undefined) add('Source', 'Receiver');
    add('Receive id', field(m, 'id'));
    var freq = field(m, 'freq');
    if (freq !== undefined && toInt(freq) > 0) add('Frequency', (toInt(freq) / 1e6).toFixed(3) + ' MHz');
    var level = field(m, 'level');
    if (level !== undefined && !isNaN(parseFloat(level))) add('Level', parseFloat(level).toFixed(1) + ' dBFS');
    add('Mode', field(m, 'mode'));
    var family = field(m, 'station_family');
    var direction = field(m, 'direction');
    if (family !== undefined || direction !== undefined) add('Station', [family, direction].join(' ').trim());
    var acknowledged = field(m, 'acknowledged');
    if (acknowledged === 'true') add('Ack', 'ACK ' + (field(m, 'ack_direction') || ''));
    else if (acknowledged === 'false') add('Ack', 'NACK');
    var label = field(m, 'label');
    if (label !== undefined) {
      var descr = field(m, 'label_descr');
      add('Label', escapeHtml(label) + (descr ? ' <span class="text-muted">' + escapeHtml(descr) + '</span>' : ''), true);
    }
    add('Block id', field(m, 'blockid'));
    add('Msg no', field(m, 'msgno'));
    add('Registration', field(m, 'addr'));
    add('Flight', field(m, 'flightid'));
    add('Callsign', firstField(m, ['icao_flightid', 'Call']));
    add('ICAO', firstField(m, ['modes', 'Icao']));
    add('Squawk', field(m, 'Sqk'));
    var country = firstField(m, ['country', 'Cou']);
    var flag = field(m, 'flag');
    if (country !== undefined || flag) {
      add('Country', (flag ? imageTag(flag, country, 'kx-flag') + ' ' : '') + escapeHtml(country || ''), true);
    }
    var silhouette = field(m, 'silhouette');
    if (silhouette) add('Silhouette', imageTag(silhouette, firstField(m, ['stype', 'Type']), 'kx-silhouette'), true);
    add('Manufacturer', firstField(m, ['vendor', 'Man']));
    add('Model', firstField(m, ['ftype', 'Mdl']));
    add('Type', firstField(m, ['stype', 'Type']));
    add('Serial', firstField(m, ['cn', 'CNum']));
    add('Year built', firstField(m, ['ybuilt', 'Year']));
    add('Carrier', field(m, 'carrier_descr'));
    add('Remark', field(m, 'remark'));
    var operator = field(m, 'Op');
    var logo = field(m, 'operator_logo');
    if (operator !== undefined || logo) {
      add('Operator', (logo ? imageTag(logo, operator, 'kx-banner') + ' ' : '') + escapeHtml(operator || ''), true);
    }
    var route = field(m, 'route');
    if (route) add('Route', routeHtml(route), true);
    add('From', field(m, 'From'));
    add('To', field(m, 'To'));
    var lat = field(m, 'Lat');
    var lon = field(m, 'Long');
    if (lat !== undefined && !isNaN(parseFloat(lat))) add('Latitude', parseFloat(lat).toFixed(5));
    if (lon !== undefined && !isNaN(parseFloat(lon))) add('Longitude', parseFloat(lon).toFixed(5));
    add('Track', field(m, 'Trak'));
    add('Ground speed', field(m, 'Spd'));
    add('Vertical speed', field(m, 'Vsi'));
    add('Altitude', field(m, 'Alt'));
    return out;
  }

  function messageBlock(m) {
    var text = field(m, 'text') || '';
    var time = field(m, 'time') || formatClock(toInt(m.timestamp));
    var cells = $.map(messageFields(m), function (f) {
      return '<span class="kx-field"><span class="kx-field-name">' + f[0] + '</span> ' + f[1] + '</span>';
    }).join('');
    var reg = field(m, 'addr') || '';
    return '<div class="kx-msg' + (text === '' ? ' kx-msg-empty' : '') + '">' +
      '<div class="kx-msg-photo">' + photoTag(reg) + '</div>' +
      '<div class="kx-msg-body">' +
      '<div class="kx-msg-time"><img src="/img/paperclip.png" alt="" class="kx-icon"> ' + escapeHtml(time) + '</div>' +
      '<div class="kx-msg-fields">' + cells + '</div>' +
      (text !== '' ? '<pre class="kx-msg-text">' + escapeHtml(text) + '</pre>' : '') +
      '</div></div>';
  }

  // Puts `html` at the top of `container` and drops the oldest beyond `limit`.
  function prependBlock(container, html, limit) {
    var $block = $(html);
    $(container).prepend($block);
    loadPhotos($block);
    if (limit) {
      var $extra = $(container).children().slice(limit);
      dropTooltips($extra);
      $extra.remove();
    }
    return $block;
  }

  // ---------------------------------------------------------------- Log tab

  var lastSeen = { timestamp: 0, id: 0 };

  function isNewer(m, than) {
    var ts = toInt(m.timestamp);
    return ts > than.timestamp || (ts === than.timestamp && toInt(m.id) > than.id);
  }

  var logPoller = new Poller(LOG_POLL_MS, function (done, current) {
    RpcCall('getMessages', { id: lastSeen.id, timestamp: lastSeen.timestamp }, function (reply) {
      if (current()) {
        var messages = asList(reply.messages).filter(function (m) { return m && typeof m === 'object'; });
        messages.sort(byTimestampAndId);
        $.each(messages, function (_, m) {
          if (!isNewer(m, lastSeen)) return;
          prependBlock('#kx-log', messageBlock(m), LOG_LIMIT);
          lastSeen = { timestamp: toInt(m.timestamp), id: toInt(m.id) };
        });
        $('#kx-log-count').text($('#kx-log').children().length);
      }
      done();
    }, done);
  });

  // ---------------------------------------------------------------- aircraft tables

  // Columns of both aircraft tables. `sort` gives the value a column sorts
  // by; columns without it do not sort.
  var COLUMNS = [
    { title: '#', cell: function (a, i) { return String(i); } },
    { title: 'ICAO', sort: function (a) { return field(a, 'modes') || ''; },
      cell: function (a) { return escapeHtml(field(a, 'modes') || ''); } },
    { title: 'Registration', sort: function (a) { return field(a, 'regno') || ''; },
      cell: function (a) { return '<b>' + escapeHtml(field(a, 'regno') || '') + '</b>'; } },
    { title: 'Callsign', sort: function (a) { return firstField(a, ['icao_flightid', 'flightid']) || ''; },
      cell: function (a) { return escapeHtml(firstField(a, ['icao_flightid', 'flightid']) || ''); } },
    { title: 'Flag', cell: function (a) {
      var flag = field(a, 'flag');
      return flag ? imageTag(flag, field(a, 'country'), 'kx-flag') : '';
    } },
    { title: 'Manufacturer', sort: function (a) { return field(a, 'vendor') || ''; },
      cell: function (a) { return escapeHtml(field(a, 'vendor') || ''); } },
    { title: 'Type', sort: function (a) { return field(a, 'stype') || ''; },
      cell: function (a) {
        var ftype = field(a, 'ftype');
        return '<span' + (ftype ? ' title="' + escapeHtml(ftype) + '"' : '') + '>' +
          escapeHtml(field(a, 'stype') || '') + '</span>';
      } },
    { title: 'Silhouette', sort: function (a) { return field(a, 'stype') || ''; },
      cell: function (a) {
        var s = field(a, 'silhouette');
        return s ? imageTag(s, field(a, 'ftype'), 'kx-silhouette') : '';
      } },
    { title: 'Country', sort: function (a) { return field(a, 'country') || ''; },
      cell: function (a) { return escapeHtml(field(a, 'country') || ''); } },
    { title: 'Operator', sort: function (a) { return field(a, 'carrier_descr') || ''; },
      cell: function (a) {
        var logo = field(a, 'operator_logo');
        var name = field(a, 'carrier_descr');
        if (logo) return imageTag(logo, name, 'kx-banner');
        return escapeHtml(name || '');
      } },
    { title: 'Route', sort: function (a) { return field(a, 'route') || ''; },
      cell: function (a) { return routeHtml(field(a, 'route')); } },
    { title: 'First seen', sort: function (a) { return toInt(a.first_seen); }, defaultDescending: true,
      cell: function (a) { return escapeHtml(formatClock(toInt(a.first_seen))); } },
    { title: 'Duration', live: true,
      cell: function (a) { return formatDuration(nowSeconds() - toInt(a.first_seen)); } },
    { title: 'Msgs', sort: function (a) { return toInt(a.msgs); },
      cell: function (a) { return escapeHtml(String(toInt(a.msgs))); } },
    { title: 'Activity', live: true, cell: function (a) {
      var age = nowSeconds() - toInt(a.last_seen);
      var img = age <= ACTIVE_SECONDS ? 'ind-active' : age <= IDLE_SECONDS ? 'ind-idle' : 'ind-inactive';
      return '<img src="/img/' + img + '.png" alt="" class="kx-activity" title="Last message ' +
        escapeHtml(formatAge(Math.max(0, age))) + ' ago">';
    } }
  ];
  var DEFAULT_SORT = 11;  // first seen, newest first

  function compareValues(x, y) {
    if (typeof x === 'number' && typeof y === 'number') return x - y;
    return String(x).localeCompare(String(y));
  }

  // One aircraft table with its paging and sorting; `options.onSelect`
  // makes its rows selectable.
  function AircraftTable(tableId, pagesId, totalId, options) {
    this.$table = $('#' + tableId);
    this.$pages = $('#' + pagesId);
    this.$total = $('#' + totalId);
    this.options = options || {};
    this.page = 0;
    this.total = 0;
    this.rows = [];
    this.sortColumn = DEFAULT_SORT;
    this.sortDescending = true;
    this.selected = null;      // registration of the selected row
    this.everSelected = false;
    this.renderHead();
    var self = this;
    this.$table.on('click', 'th[data-col]', function () {
      var col = toInt($(this).attr('data-col'));
      if (col === self.sortColumn) {
        self.sortDescending = !self.sortDescending;
      } else {
        self.sortColumn = col;
        self.sortDescending = !!COLUMNS[col].defaultDescending;
      }
      self.renderHead();
      self.renderRows();
    });
    this.$pages.on('click', 'a[data-page]', function (e) {
      e.preventDefault();
      self.page = toInt($(this).attr('data-page'));
      self.renderPages();
      self.poller.restart();
    });
    if (this.options.onSelect) {
      this.$table.on('click', 'tbody tr', function () {
        self.select($(this).attr('data-reg'));
      });
    }
    this.poller = new Poller(AIRCRAFT_POLL_MS, function (done, current) {
      RpcCall('getAircrafts', { query: 'list', offset: self.page * PAGE_SIZE, count: PAGE_SIZE }, function (reply) {
        if (current()) self.update(reply);
        done();
      }, done);
    });
  }

  AircraftTable.prototype.renderHead = function () {
    var self = this;
    var cells = $.map(COLUMNS, function (c, i) {
      if (!c.sort) return '<th>' + c.title + '</th>';
      var mark = '';
      if (i === self.sortColumn) {
        mark = ' <span class="glyphicon glyphicon-triangle-' + (self.sortDescending ? 'bottom' : 'top') +
          '" aria-hidden="true"></span>';
      }
      return '<th class="kx-sortable" data-col="' + i + '">' + c.title + mark + '</th>';
    });
    var $head = this.$table.children('thead');
    if (!$head.length) {
      this.$table.append('<thead></thead><tbody></tbody>');
      $head = this.$table.children('thead');
    }
    $head.html('<tr>' + cells.join('') + '</tr>');
  };

  AircraftTable.prototype.update = function (reply) {
    this.total = toInt(reply.total);
    this.rows = asList(reply.data).filter(function (a) { return a && typeof a === 'object'; });
    var pages = Math.max(1, Math.ceil(this.total / PAGE_SIZE));
    if (this.page >= pages) {
      // The list shrank under the current page: go to the last one.
      this.page = pages - 1;
      this.poller.restart();
    }
    this.$total.text(this.total);
    this.renderRows();
    this.renderPages();
    if (this.options.onSelect) {
      if (!this.everSelected && this.rows.length) this.select(field(this.sortedRows()[0], 'regno') || '');
      else if (this.selected !== null) this.options.onRowData(this.findRow(this.selected));
    }
  };

  AircraftTable.prototype.sortedRows = function () {
    var column = COLUMNS[this.sortColumn];
    var sign = this.sortDescending ? -1 : 1;
    return this.rows.map(function (a, i) { return { a: a, i: i }; }).sort(function (x, y) {
      return sign * compareValues(column.sort(x.a), column.sort(y.a)) || x.i - y.i;
    }).map(function (x) { return x.a; });
  };

  AircraftTable.prototype.findRow = function (registration) {
    for (var i = 0; i < this.rows.length; i++) {
      if ((field(this.rows[i], 'regno') || '') === registration) return this.rows[i];
    }
    return null;
  };

  // Rows are replaced only when their content changed, so a tooltip or a
  // hover survives the once-a-second refresh; the live cells (duration,
  // activity) are rewritten in place.
  AircraftTable.prototype.renderRows = function () {
    var $body = this.$table.children('tbody');
    var rows = this.sortedRows();
    var first = this.page * PAGE_SIZE;
    var self = this;
    var existing = $body.children('tr');
    $.each(rows, function (i, a) {
      var reg = field(a, 'regno') || '';
      var fixed = '';
      var cells = $.map(COLUMNS, function (c, col) {
        var html = c.cell(a, first + i + 1);
        if (!c.live) fixed += col + ':' + html + '|';
        return '<td' + (c.live ? ' class="kx-live" data-col="' + col + '"' : '') + '>' + html + '</td>';
      });
      var selected = self.options.onSelect && reg === self.selected;
      var $row = existing.eq(i);
      if ($row.length && $row.data('kx-fixed') === fixed) {
        $row.children('td.kx-live').each(function () {
          var html = COLUMNS[toInt($(this).attr('data-col'))].cell(a, first + i + 1);
          if ($(this).html() !== html) $(this).html(html);
        });
      } else {
        var $new = $('<tr>' + cells.join('') + '</tr>');
        $new.attr('data-reg', reg).data('kx-fixed', fixed);
        if ($row.length) {
          dropTooltips($row);
          $row.replaceWith($new);
        } else {
          $body.append($new);
        }
        $row = $new;
      }
      $row.toggleClass('info kx-selected', !!selected);
    });
    var $extra = $body.children('tr').slice(rows.length);
    dropTooltips($extra);
    $extra.remove();
  };

  AircraftTable.prototype.renderPages = function () {
    var pages = Math.ceil(this.total / PAGE_SIZE);
    if (this.total <= PAGE_SIZE) {
      this.$pages.empty();
      return;
    }
    var page = this.page;
    function item(target, label, active, disabled) {
      var cls = active ? ' class="active"' : disabled ? ' class="disabled"' : '';
      return '<li' + cls + '><a href="#"' + (disabled ? '' : ' data-page="' + target + '"') + '>' + label + '</a></li>';
    }
    // At most nine numbered buttons around the current page, plus first,
    // previous, next and last.
    var from = Math.max(0, Math.min(page - 4, pages - 9));
    var to = Math.min(pages - 1, from + 8);
    var html = item(0, '&laquo;', false, page === 0) + item(page - 1, '&lsaquo;', false, page === 0);
    for (var p = from; p <= to; p++) html += item(p, String(p + 1), p === page, false);
    html += item(page + 1, '&rsaquo;', false, page === pages - 1) + item(pages - 1, '&raquo;', false, page === pages - 1);
    this.$pages.html(html);
  };

  AircraftTable.prototype.select = function (registration) {
    if (registration === undefined || registration === null) return;
    this.everSelected = true;
    var changed = registration !== this.selected;
    this.selected = registration;
    this.$table.find('tbody tr').each(function () {
      $(this).toggleClass('info kx-selected', $(this).attr('data-reg') === registration);
    });
    if (changed) this.options.onSelect(registration, this.findRow(registration));
  };

  // ---------------------------------------------------------------- Data tab

  var aircraftLog = {
    registration: null,
    newest: 0,        // newest message timestamp received so far
    seen: {},         // "timestamp/id" of the messages shown
    all: 0,
    withText: 0,
    lastAt: 0,
    callsigns: []     // flight ids seen in its messages
  };

  function setDetail(registration, aircraft) {
    var a = aircraft || {};
    $('#kx-detail-title').text(registration ? registration : '(no registration)');
    var rows = [];
    function add(label, html) {
      if (html) rows.push('<dt>' + label + '</dt><dd>' + html + '</dd>');
    }
    add('Registration', escapeHtml(registration || ''));
    add('ICAO', escapeHtml(field(a, 'modes') || ''));
    var callsigns = [];
    $.each([field(a, 'icao_flightid'), field(a, 'flightid')].concat(aircraftLog.callsigns || []), function (_, c) {
      if (c && callsigns.indexOf(c) < 0) callsigns.push(c);
    });
    add('Callsigns', escapeHtml(callsigns.join(', ')));
    var flag = field(a, 'flag');
    var country = field(a, 'country');
    if (flag || country) add('Country', (flag ? imageTag(flag, country, 'kx-flag') + ' ' : '') + escapeHtml(country || ''));
    var types = [field(a, 'stype'), field(a, 'ftype')].filter(function (t) { return t; });
    add('Type', escapeHtml(types.join(' / ')));
    add('Manufacturer', escapeHtml(field(a, 'vendor') || ''));
    add('Serial', escapeHtml(field(a, 'cn') || ''));
    add('Year built', escapeHtml(field(a, 'ybuilt') || ''));
    var logo = field(a, 'operator_logo');
    var operator = field(a, 'carrier_descr');
    if (logo || operator) add('Operator', escapeHtml(operator || '') + (logo ? '<br>' + imageTag(logo, operator, 'kx-banner') : ''));
    add('Route', routeHtml(field(a, 'route')));
    var silhouette = field(a, 'silhouette');
    if (silhouette) add('Silhouette', imageTag(silhouette, field(a, 'ftype'), 'kx-silhouette'));
    var html = rows.join('');
    var $fields = $('#kx-detail-fields');
    if ($fields.data('kx-html') !== html) {
      dropTooltips($fields);
      $fields.html(html).data('kx-html', html);
    }
  }

  function updateAircraftAge() {
    var $age = $('#kx-am-age');
    if (!aircraftLog.lastAt) {
      $age.text('').removeClass('kx-age-recent kx-age-hour kx-age-old');
      return;
    }
    var age = Math.max(0, nowSeconds() - aircraftLog.lastAt);
    $age.text('last ' + formatAge(age) + ' ago')
      .toggleClass('kx-age-recent', age <= ACTIVE_SECONDS)
      .toggleClass('kx-age-hour', age > ACTIVE_SECONDS && age <= IDLE_SECONDS)
      .toggleClass('kx-age-old', age > IDLE_SECONDS);
  }

  function updateAircraftCounters() {
    $('#kx-am-all').text(aircraftLog.all);
    $('#kx-am-text').text(aircraftLog.withText);
    updateAircraftAge();
  }

  var aircraftMessagesPoller = new Poller(AIRCRAFT_MESSAGES_POLL_MS, function (done, current) {
    if (aircraftLog.registration === null) {
      done();
      return;
    }
    var registration = aircraftLog.registration;
    RpcCall('getAircraftMessages', { addr: registration, timestamp: aircraftLog.newest }, function (reply) {
      if (current() && registration === aircraftLog.registration) {
        var messages = asList(reply.messages).filter(function (m) { return m && typeof m === 'object'; });
        messages.sort(byTimestampAndId);
        $.each(messages, function (_, m) {
          var key = toInt(m.timestamp) + '/' + toInt(m.id);
          if (aircraftLog.seen[key]) return;
          aircraftLog.seen[key] = true;
          var ts = toInt(m.timestamp);
          aircraftLog.newest = Math.max(aircraftLog.newest, ts);
          aircraftLog.lastAt = Math.max(aircraftLog.lastAt, ts);
          aircraftLog.all++;
          if (field(m, 'text')) aircraftLog.withText++;
          var callsign = firstField(m, ['icao_flightid', 'flightid']);
          if (callsign && aircraftLog.callsigns.indexOf(callsign) < 0) aircraftLog.callsigns.push(callsign);
          prependBlock('#kx-aircraft-log', messageBlock(m));
        });
        updateAircraftCounters();
      }
      done();
    }, done);
  });

  function selectAircraft(registration, aircraft) {
    var $log = $('#kx-aircraft-log');
    dropTooltips($log);
    $log.empty();
    aircraftLog = { registration: registration, newest: 0, seen: {}, all: 0, withText: 0, lastAt: 0, callsigns: [] };
    updateAircraftCounters();
    setDetail(registration, aircraft);
    showPhoto($('#kx-detail-photo'), registration);
    aircraftMessagesPoller.restart();
  }

  // ---------------------------------------------------------------- tabs, clock, start

  var flightsTable = null;
  var dataTable = null;

  function tabShown(id) {
    logPoller.stop();
    flightsTable.poller.stop();
    dataTable.poller.stop();
    aircraftMessagesPoller.stop();
    if (id === 'tab-log') logPoller.start();
    if (id === 'tab-flights') flightsTable.poller.start();
    if (id === 'tab-data') {
      dataTable.poller.start();
      if (aircraftLog.registration !== null) aircraftMessagesPoller.start();
    }
    $.cookie(TAB_COOKIE, id, { expires: 365, path: '/' });
  }

  function zoneName() {
    try {
      var zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
      if (zone) return zone;
    } catch (e) {
      // Older browsers: fall back to the offset.
    }
    var offset = -new Date().getTimezoneOffset();
    return 'UTC' + (offset < 0 ? '-' : '+') + pad2(Math.floor(Math.abs(offset) / 60)) + ':' + pad2(Math.abs(offset) % 60);
  }

  function tickClock() {
    var d = new Date();
    $('#kx-clock-utc').text(pad2(d.getUTCHours()) + ':' + pad2(d.getUTCMinutes()));
    $('#kx-clock-local').text(pad2(d.getHours()) + ':' + pad2(d.getMinutes()));
    $('#kx-clock-zone').text(zoneName());
    updateAircraftAge();
  }

  $(function () {
    RpcCall('getConfig', {}, function (reply) {
      $.each(['vrsUrl', 'picturesUrl', 'localPicturesUrl'], function (_, key) {
        var v = field(reply, key);
        if (v) config[key] = v;
      });
      var version = field(reply, 'version');
      if (version) $('#kx-version').text(version);
    });

    tickClock();
    setInterval(tickClock, 1000);

    flightsTable = new AircraftTable('kx-flights-table', 'kx-flights-pages', 'kx-flights-total');
    dataTable = new AircraftTable('kx-data-table', 'kx-data-pages', 'kx-data-total', {
      onSelect: selectAircraft,
      onRowData: function (aircraft) {
        if (aircraft) setDetail(aircraftLog.registration, aircraft);
      }
    });

    $('#kx-show-empty').on('change', function () {
      $('#kx-aircraft-log').toggleClass('kx-hide-empty', !this.checked);
    });

    $('#kx-tabs a[data-toggle="tab"]').on('shown.bs.tab', function (e) {
      tabShown($(e.target).attr('aria-controls'));
    });
    var stored = $.cookie(TAB_COOKIE);
    var $tab = $('#kx-tabs a[data-toggle="tab"]').filter(function () {
      return $(this).attr('aria-controls') === stored;
    });
    if (!$tab.length) $tab = $('#kx-tabs a[aria-controls="tab-log"]');
    $tab.tab('show');
  });
}(jQuery));

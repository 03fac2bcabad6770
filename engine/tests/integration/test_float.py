"""The float hot wallet over the real endpoints on a real vault: creating, restoring and deleting
it with the passphrase (wrong ones refused and slowed down), no secret in answers, the vault
file or the log, allowlist links proven by real signatures made here with a known key, the delay
once the float has held funds, and the plain answers while no chain node is set."""
import base64
import hashlib
import http.server
import json
import secrets
import sqlite3
import threading
import time
import unittest

from engine_harness import EngineTestCase, get_json, post_json, request, serve_http, sign_in
from ethereum_keccak import keccak256

EMAIL = "me@float.test"
PASS = "correct horse battery staple"

# secp256k1, only to sign test messages with a known key (the engine uses libsecp256k1).
P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def _add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], -1, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return x, (lam * (a[0] - x) - a[1]) % P


def _mul(k, point=G):
    out = None
    while k:
        if k & 1:
            out = _add(out, point)
        point = _add(point, point)
        k >>= 1
    return out


def sign(key, digest):
    """(r, s, recovery id) with a low s."""
    z = int.from_bytes(digest, "big")
    while True:
        k = secrets.randbelow(N - 1) + 1
        R = _mul(k)
        r = R[0] % N
        s = pow(k, -1, N) * (z + r * key) % N
        if r and s:
            rec = R[1] & 1
            if s > N // 2:
                s, rec = N - s, rec ^ 1
            return r, s, rec


# Private key 1: its addresses are the well-known ones of the generator point.
KEY = 1
ETH_ADDRESS = "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"
BTC_ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"


def varint(n):
    return bytes([n]) if n < 0xFD else b"\xfd" + n.to_bytes(2, "little")


def btc_sign(message):
    text = message.encode()
    magic = b"Bitcoin Signed Message:\n"
    digest = hashlib.sha256(hashlib.sha256(varint(len(magic)) + magic + varint(len(text)) + text).digest()).digest()
    r, s, rec = sign(KEY, digest)
    return base64.b64encode(bytes([31 + rec]) + r.to_bytes(32, "big") + s.to_bytes(32, "big")).decode()


def eth_sign(message):
    """personal_sign with KEY: "0x", r, s and 27 + the recovery id."""
    text = message.encode()
    digest = keccak256(b"\x19Ethereum Signed Message:\n" + str(len(text)).encode() + text)
    r, s, rec = sign(KEY, digest)
    return "0x" + (r.to_bytes(32, "big") + s.to_bytes(32, "big") + bytes([27 + rec])).hex()


def dsha(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def lift_x(x, odd):
    y = pow((x * x * x + 7) % P, (P + 1) // 4, P)
    return x, (y if (y & 1) == odd else P - y)


def verify(point, digest, r, s):
    z = int.from_bytes(digest, "big")
    w = pow(s, -1, N)
    X = _add(_mul(z * w % N), _mul(r * w % N, point))
    return X is not None and X[0] % N == r


def recover(digest, r, s, parity):
    R = lift_x(r, parity)
    z = int.from_bytes(digest, "big")
    rinv = pow(r, -1, N)
    return _add(_mul(s * rinv % N, R), _mul((-z * rinv) % N))


def eth_address_of(point):
    return "0x" + keccak256(point[0].to_bytes(32, "big") + point[1].to_bytes(32, "big"))[12:].hex()


BECH32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def segwit_program(address):
    """The witness program of a bc1 address (its checksum is the engine's business)."""
    data = [BECH32.index(c) for c in address.lower().split("1", 1)[1][:-6]][1:]
    acc, bits, out = 0, 0, bytearray()
    for v in data:
        acc, bits = (acc << 5) | v, bits + 5
        if bits >= 8:
            bits -= 8
            out.append((acc >> bits) & 0xFF)
    return bytes(out)


def varint_at(raw, i):
    n = raw[i]
    if n < 0xFD:
        return n, i + 1
    return int.from_bytes(raw[i + 1:i + 3], "little"), i + 3


def parse_segwit_tx(raw):
    assert raw[4:6] == b"\x00\x01", "not a segwit transaction"
    i = 6
    n, i = varint_at(raw, i)
    inputs = []
    for _ in range(n):
        outpoint = raw[i:i + 36]
        size, i = varint_at(raw, i + 36)
        assert size == 0, "a segwit spend has an empty scriptSig"
        inputs.append({"outpoint": outpoint, "sequence": raw[i:i + 4]})
        i += 4
    n, i = varint_at(raw, i)
    outputs = []
    for _ in range(n):
        value = int.from_bytes(raw[i:i + 8], "little")
        size, i = varint_at(raw, i + 8)
        outputs.append({"value": value, "script": raw[i:i + size]})
        i += size
    for item in inputs:
        count, i = varint_at(raw, i)
        item["witness"] = []
        for _ in range(count):
            size, i = varint_at(raw, i)
            item["witness"].append(raw[i:i + size])
            i += size
    assert len(raw) == i + 4
    return {"version": raw[:4], "inputs": inputs, "outputs": outputs, "locktime": raw[i:]}


def ser_output(o):
    return o["value"].to_bytes(8, "little") + bytes([len(o["script"])]) + o["script"]


def bip143_digest(tx, index, program, value):
    """The segwit signature digest of a P2WPKH input, written here from the published rules."""
    prevouts = dsha(b"".join(x["outpoint"] for x in tx["inputs"]))
    sequences = dsha(b"".join(x["sequence"] for x in tx["inputs"]))
    outputs = dsha(b"".join(ser_output(o) for o in tx["outputs"]))
    me = tx["inputs"][index]
    code = b"\x19\x76\xa9\x14" + program + b"\x88\xac"
    return dsha(tx["version"] + prevouts + sequences + me["outpoint"] + code + value.to_bytes(8, "little")
                + me["sequence"] + outputs + tx["locktime"] + (1).to_bytes(4, "little"))


def der_rs(sig):
    assert sig[0] == 0x30 and sig[-1] == 0x01  # SIGHASH_ALL
    rlen = sig[3]
    r = int.from_bytes(sig[4:4 + rlen], "big")
    slen = sig[5 + rlen]
    return r, int.from_bytes(sig[6 + rlen:6 + rlen + slen], "big")


def rlp_decode(data):
    def item(i):
        b = data[i]
        if b < 0x80:
            return data[i:i + 1], i + 1
        if b < 0xB8:
            return data[i + 1:i + 1 + b - 0x80], i + 1 + b - 0x80
        if b < 0xC0:
            n = b - 0xB7
            size = int.from_bytes(data[i + 1:i + 1 + n], "big")
            return data[i + 1 + n:i + 1 + n + size], i + 1 + n + size
        if b < 0xF8:
            start, end = i + 1, i + 1 + b - 0xC0
        else:
            n = b - 0xF7
            start = i + 1 + n
            end = start + int.from_bytes(data[i + 1:i + 1 + n], "big")
        out, j = [], start
        while j < end:
            v, j = item(j)
            out.append(v)
        return out, end
    value, end = item(0)
    assert end == len(data)
    return value


def rlp_encode(value):
    if isinstance(value, list):
        body = b"".join(rlp_encode(v) for v in value)
        return (bytes([0xC0 + len(body)]) if len(body) < 56 else
                bytes([0xF7 + (len(body).bit_length() + 7) // 8]) + len(body).to_bytes((len(body).bit_length() + 7) // 8, "big")) + body
    if len(value) == 1 and value[0] < 0x80:
        return value
    return (bytes([0x80 + len(value)]) if len(value) < 56 else
            bytes([0xB7 + (len(value).bit_length() + 7) // 8]) + len(value).to_bytes((len(value).bit_length() + 7) // 8, "big")) + value


def as_int(b):
    return int.from_bytes(b, "big")


class FakeNodes(http.server.BaseHTTPRequestHandler):
    """An Esplora-style Bitcoin API and an Ethereum JSON-RPC node, each answering one balance."""
    asked = []

    def log_message(self, *args):
        pass

    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        FakeNodes.asked.append(("GET", self.path, None))
        if self.path.startswith("/esplora/address/"):
            self.answer({"address": self.path.rsplit("/", 1)[1],
                         "chain_stats": {"funded_txo_sum": 150_000_000, "spent_txo_sum": 25_000_000},
                         "mempool_stats": {"funded_txo_sum": 0, "spent_txo_sum": 0}})
        else:
            self.send_error(404)

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        FakeNodes.asked.append(("POST", self.path, body))
        if self.path == "/rpc" and body.get("method") == "eth_getBalance":
            self.answer({"jsonrpc": "2.0", "id": body["id"], "result": "0x0"})
        else:
            self.send_error(404)


GWEI = 10**9


class SendingNodes(FakeNodes):
    """The same two nodes as far as sending needs them: the float's outputs and fee estimates, the
    account's nonce, fees and balance, and the broadcast calls, which are recorded."""
    broadcast = []
    refuse = False
    slow = 0  # seconds the fee estimates take

    def do_GET(self):
        FakeNodes.asked.append(("GET", self.path, None))
        if self.path == "/esplora/fee-estimates":
            time.sleep(SendingNodes.slow)
        if self.path.startswith("/esplora/address/") and self.path.endswith("/utxo"):
            self.answer([
                {"txid": "aa" * 32, "vout": 1, "value": 1_000_000, "status": {"confirmed": True}},
                {"txid": "bb" * 32, "vout": 0, "value": 2_000_000, "status": {"confirmed": True}},
                # Not yet mined: never spent.
                {"txid": "cc" * 32, "vout": 0, "value": 5_000_000, "status": {"confirmed": False}},
            ])
        elif self.path == "/esplora/fee-estimates":
            self.answer({"1": 30.0, "2": 10.5, "6": 4.0})
        else:
            self.send_error(404)

    def do_POST(self):
        data = self.rfile.read(int(self.headers["Content-Length"]))
        if self.path == "/esplora/tx":
            if SendingNodes.refuse:
                self.send_error(400, "bad-txns-inputs-missingorspent")
                return
            SendingNodes.broadcast.append(("BTC", data.decode()))
            body = b"ok"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        body = json.loads(data)
        FakeNodes.asked.append(("POST", self.path, body))
        results = {"eth_chainId": "0x1", "eth_getTransactionCount": "0x7",
                   "eth_getBalance": hex(10**18), "eth_maxPriorityFeePerGas": hex(GWEI),
                   "eth_getBlockByNumber": {"number": "0x10", "baseFeePerGas": hex(20 * GWEI)}}
        method = body.get("method")
        if method == "eth_sendRawTransaction":
            SendingNodes.broadcast.append(("ETH", body["params"][0]))
            self.answer({"jsonrpc": "2.0", "id": body["id"], "result": "0x" + keccak256(bytes.fromhex(body["params"][0][2:])).hex()})
        elif method in results:
            self.answer({"jsonrpc": "2.0", "id": body["id"], "result": results[method]})
        else:
            self.send_error(404)


class Float(EngineTestCase):
    def start(self):
        engine = self.engine().start().wait_ready()
        self.addCleanup(engine.stop)
        self.token = sign_in(EMAIL, "")["access_token"]
        return engine

    def open_float(self):
        with self.engine():
            self.create_vault("home.sqlite", email=EMAIL)
        return self.start()

    def post(self, path, body, expect=200):
        return post_json("/api/float" + path, body, token=self.token, expect=expect)

    def get(self, path, expect=200):
        return get_json("/api/float" + path, token=self.token, expect=expect)

    def delete(self, path, body, expect=200):
        status, _, data = request("DELETE", "/api/float" + path, body=body, token=self.token)
        self.assertEqual(status, expect, data)

    def status(self, balances=False):
        return self.get("/status?balances=" + ("true" if balances else "false"))

    def test_create_restore_discard_without_secrets_leaking(self):
        engine = self.open_float()
        self.assertFalse(self.status()["Exists"])
        self.assertEqual(self.post("/create", {"Passphrase": ""}, expect=400)["code"], "float.passphrase_needed")
        words = self.post("/create", {"Passphrase": PASS})["Words"]
        self.assertEqual(len(words), 24)
        self.assertEqual(self.post("/create", {"Passphrase": PASS}, expect=409)["code"], "float.exists")
        st = self.status()
        self.assertTrue(st["Exists"])
        self.assertFalse(st["EverFunded"])
        self.assertTrue(st["BtcAddress"].startswith("bc1q"))
        self.assertRegex(st["EthAddress"], r"^0x[0-9a-fA-F]{40}$")
        self.assertTrue(st["TronAddress"].startswith("T"))
        addresses = (st["BtcAddress"], st["EthAddress"], st["TronAddress"])
        phrase = " ".join(words)

        # The words never come back, and the vault holds the seed only sealed.
        for path in ["/status?balances=true", "/allowlist", "/withdrawals", "/swaps", "/mirror"]:
            _, _, body = request("GET", "/api/float" + path, token=self.token)
            self.assertNotIn(words[0] + " " + words[1], body.decode())
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            row = db.execute("SELECT SeedCipher, KdfOps, KdfMem FROM float_wallet").fetchone()
        self.assertEqual(len(bytes.fromhex(row[0])), 64 + 16)
        raw = open(self.vault_path("home.sqlite"), "rb").read()
        self.assertNotIn(phrase.encode(), raw)
        self.assertNotIn(PASS.encode(), raw)

        # Deleting needs the passphrase; then the same words restore the same addresses.
        self.assertEqual(self.post("/discard", {"Passphrase": "nope"}, expect=403)["code"], "float.wrong_passphrase")
        self.post("/discard", {"Passphrase": PASS})
        self.assertFalse(self.status()["Exists"])
        bad = words[:-1] + [words[0] if words[-1] != words[0] else words[1]]
        answer = self.post("/import", {"Words": " ".join(bad), "Passphrase": "other"}, expect=400)
        self.assertIn(answer["code"], ("float.words_checksum",))
        self.assertEqual(self.post("/import", {"Words": "abandon zzz", "Passphrase": "x"}, expect=400)["code"],
                         "float.word_unknown")
        self.assertFalse(self.status()["Exists"])
        self.post("/import", {"Words": "  " + phrase.upper().replace(" ", "\n  ") + " ", "Passphrase": "other pass"})
        st = self.status()
        self.assertEqual((st["BtcAddress"], st["EthAddress"], st["TronAddress"]), addresses)
        engine.stop()
        log = "\n".join(engine.lines)
        for secret in [phrase, PASS, "other pass", words[0] + " " + words[1] + " " + words[2]]:
            self.assertNotIn(secret, log)

    def test_wrong_passphrases_are_slowed_down(self):
        self.open_float()
        self.post("/create", {"Passphrase": PASS})
        codes = []
        for _ in range(5):
            status, _, body = request("POST", "/api/float/discard", body={"Passphrase": "guess"}, token=self.token)
            codes.append(status)
        self.assertEqual(codes[:3], [403, 403, 403])
        self.assertIn(429, codes[3:])
        # Even the right passphrase waits out the pause, and nothing was deleted.
        status, headers, _ = request("POST", "/api/float/discard", body={"Passphrase": PASS}, token=self.token)
        self.assertEqual(status, 429)
        self.assertTrue(self.status()["Exists"])
        time.sleep(int(headers["retry-after"]) + 0.2)
        self.post("/discard", {"Passphrase": PASS})

    def link(self, chain, address, signer, expect=200, label="Ledger"):
        nonce = self.post("/allowlist/nonce", {"Chain": chain, "Address": address})
        lines = nonce["Message"].split("\n")
        self.assertEqual(lines[0], "Brevant float allowlist")
        self.assertIn("nonce:" + nonce["Nonce"], lines)
        return self.post("/allowlist", {"Chain": chain, "Address": address, "Label": label, "Nonce": nonce["Nonce"],
                                        "Signature": signer(nonce["Message"]), "Passphrase": PASS}, expect=expect), nonce

    def test_allowlist_admits_only_proven_addresses(self):
        self.open_float()
        self.assertEqual(self.post("/allowlist/nonce", {"Chain": 2, "Address": ETH_ADDRESS}, expect=404)["code"],
                         "float.missing")
        self.post("/create", {"Passphrase": PASS})
        self.assertEqual(self.post("/allowlist/nonce", {"Chain": 4, "Address": ETH_ADDRESS}, expect=400)["code"],
                         "float.bad_chain")
        self.assertEqual(self.post("/allowlist/nonce", {"Chain": 1, "Address": ETH_ADDRESS}, expect=400)["code"],
                         "float.bad_address")

        # A signature by another key, and a good one on a message it was not made for.
        other = lambda m: btc_sign(m + "x")
        answer, nonce = self.link(1, BTC_ADDRESS, other, expect=400)
        self.assertEqual(answer["code"], "float.bad_signature")
        self.assertEqual(self.get("/allowlist"), [])
        # The failed attempt left the nonce usable.
        entry = self.post("/allowlist", {"Chain": 1, "Address": BTC_ADDRESS, "Label": "Ledger Bitcoin #0",
                                         "Nonce": nonce["Nonce"], "Signature": btc_sign(nonce["Message"]),
                                         "Passphrase": PASS})
        self.assertEqual(entry["Address"], BTC_ADDRESS)
        self.assertEqual(entry["Source"], "ledger")
        # Never funded: active at once.
        self.assertLessEqual(entry["ActiveFrom"], entry["AddedAt"])
        # The nonce is spent.
        again = self.post("/allowlist", {"Chain": 1, "Address": BTC_ADDRESS, "Label": "", "Nonce": nonce["Nonce"],
                                         "Signature": btc_sign(nonce["Message"]), "Passphrase": PASS}, expect=400)
        self.assertEqual(again["code"], "float.nonce_unknown")
        # The same address once only.
        answer, _ = self.link(1, BTC_ADDRESS, btc_sign, expect=409)
        self.assertEqual(answer["code"], "float.already_listed")
        listed = self.get("/allowlist")
        self.assertEqual([e["Label"] for e in listed], ["Ledger Bitcoin #0"])

        # Removing needs the passphrase.
        self.delete("/allowlist/%d" % entry["Id"], {"Passphrase": "wrong"}, expect=403)
        self.delete("/allowlist/%d" % entry["Id"], {"Passphrase": PASS})
        self.delete("/allowlist/%d" % entry["Id"], {"Passphrase": PASS}, expect=404)
        self.assertEqual(self.get("/allowlist"), [])

    def test_funded_float_waits_out_the_delay_and_sends_nothing_without_a_node(self):
        self.open_float()
        self.post("/create", {"Passphrase": PASS})
        first, _ = self.link(1, BTC_ADDRESS, btc_sign)
        # Mark the float funded and set a 90-minute delay with the engine stopped.
        self.doCleanups()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.execute("UPDATE float_wallet SET EverFunded = 1")
            db.execute("INSERT INTO settings (Propertyname, Value) VALUES ('FloatWallet.WithdrawalDelayMinutes', '90')")
        self.start()
        st = self.status(balances=True)
        self.assertTrue(st["EverFunded"])
        self.assertFalse(st["BalancesLoaded"])
        self.assertEqual(st["Balances"], [])
        self.assertTrue(any("No blockchain node is set" in w for w in st["Warnings"]), st["Warnings"])
        # A plain vault: the page is told a secured one is strongly recommended.
        self.assertTrue(any("not secured" in w for w in st["Warnings"]), st["Warnings"])

        # A second link now waits 90 minutes before it can receive.
        # (The legacy form of the same key's address, signed as wallets sign for it.)
        entry, _ = self.link(1, "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH", btc_sign)
        added = time.strptime(entry["AddedAt"], "%Y-%m-%dT%H:%M:%SZ")
        active = time.strptime(entry["ActiveFrom"], "%Y-%m-%dT%H:%M:%SZ")
        self.assertEqual(time.mktime(active) - time.mktime(added), 90 * 60)
        waiting = self.post("/withdraw", {"Asset": "BTC", "Amount": None, "AllowlistId": entry["Id"],
                                          "Passphrase": PASS}, expect=409)
        self.assertEqual(waiting["code"], "float.destination_waiting")

        # The active one: refused plainly, since no node is set; nothing recorded.
        sent = self.post("/withdraw", {"Asset": "BTC", "Amount": 0.1, "AllowlistId": first["Id"], "Passphrase": PASS},
                         expect=409)
        self.assertEqual(sent["code"], "float.no_node")
        self.assertIn("No BTC node is set", sent["detail"])
        self.assertEqual(self.post("/withdraw", {"Asset": "ETH", "Amount": 1, "AllowlistId": first["Id"],
                                                 "Passphrase": PASS}, expect=400)["code"], "float.destination_unknown")
        self.assertEqual(self.post("/withdraw", {"Asset": "DOGE", "Amount": 1, "AllowlistId": first["Id"],
                                                 "Passphrase": PASS}, expect=400)["code"], "float.bad_asset")
        self.assertEqual(self.get("/withdrawals"), [])
        quote = self.post("/swap/quote", {"From": "BTC", "To": "USDC", "Amount": 0.1, "DestinationAllowlistId": None,
                                          "SlippageBps": 400})
        self.assertFalse(quote["Allowed"])
        self.assertTrue(quote["RejectReason"])
        self.assertEqual(self.post("/swap", {"From": "BTC", "To": "USDC", "Amount": 0.1, "SlippageBps": 400,
                                             "Passphrase": PASS}, expect=409)["code"], "float.no_node")
        self.assertEqual(self.get("/swaps"), [])
        self.assertFalse(self.get("/mirror")["EffectiveEnabled"])
        # A funded float cannot be deleted.
        self.assertEqual(self.post("/discard", {"Passphrase": PASS}, expect=409)["code"], "float.funded")


    def test_balances_come_from_the_nodes_set_and_funding_is_remembered(self):
        port = serve_http(self, FakeNodes)
        engine = self.open_float()
        self.post("/create", {"Passphrase": PASS})
        first, _ = self.link(1, BTC_ADDRESS, btc_sign)
        own = self.status()
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.executemany("INSERT INTO settings (Propertyname, Value) VALUES (?, ?)", [
                ("FloatWallet.BitcoinApiUrl", "http://127.0.0.1:%d/esplora/" % port),
                ("FloatWallet.EthereumRpcUrl", "http://127.0.0.1:%d/rpc" % port),
                # Nothing listens there: read as unreachable.
                ("FloatWallet.TronApiUrl", "http://127.0.0.1:9"),
            ])
        self.start()
        st = self.status(balances=True)
        self.assertTrue(st["BalancesLoaded"])
        by_asset = {b["Asset"]: b for b in st["Balances"]}
        self.assertEqual(by_asset["BTC"]["Amount"], 1.25)
        self.assertIsNone(by_asset["BTC"]["Usd"])
        self.assertEqual((by_asset["ETH"]["Amount"], by_asset["ETH"]["Usd"]), (0, 0))
        self.assertEqual((by_asset["TRX"]["Amount"], by_asset["TRX"]["Usd"]), (0, None))
        self.assertTrue(any(w.startswith("The TRON node could not be read") for w in st["Warnings"]), st["Warnings"])
        self.assertIn(("GET", "/esplora/address/" + own["BtcAddress"], None), FakeNodes.asked)
        rpc = [b for m, p, b in FakeNodes.asked if p == "/rpc"]
        self.assertEqual(rpc[0]["params"], [own["EthAddress"], "latest"])
        # Funds arrived: remembered, so the float can no longer be deleted.
        self.assertTrue(st["EverFunded"])
        self.assertTrue(self.status()["EverFunded"])
        self.assertEqual(self.post("/discard", {"Passphrase": PASS}, expect=409)["code"], "float.funded")
        # With a node set but no dollar price in the vault, the daily cap cannot be checked:
        # refused plainly, nothing asked of the node, nothing recorded.
        asked = len(FakeNodes.asked)
        sent = self.post("/withdraw", {"Asset": "BTC", "Amount": None, "AllowlistId": first["Id"], "Passphrase": PASS},
                         expect=409)
        self.assertEqual(sent["code"], "float.no_price")
        self.assertEqual(len(FakeNodes.asked), asked)
        self.assertEqual(self.get("/withdrawals"), [])

    def test_one_withdrawal_is_sent_at_a_time(self):
        port = serve_http(self, SendingNodes)
        engine = self.open_float()
        self.post("/create", {"Passphrase": PASS})
        btc, _ = self.link(1, BTC_ADDRESS, btc_sign)
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.execute("INSERT INTO settings (Propertyname, Value) VALUES (?, ?)",
                       ("FloatWallet.BitcoinApiUrl", "http://127.0.0.1:%d/esplora" % port))
            db.execute("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES "
                       "('BTCUSD', 'BTC', 'USD', '40000', '40001', '2026-01-01T00:00:00Z')")
        self.start()
        order = {"Asset": "BTC", "Amount": 0.001, "AllowlistId": btc["Id"], "Passphrase": PASS}
        sent_before = len(SendingNodes.broadcast)
        # The nodes' record is shared with the other tests: left as it was found.
        self.addCleanup(lambda: SendingNodes.broadcast.__delitem__(slice(sent_before, None)))
        answers = []

        def send():
            status, _, data = request("POST", "/api/float/withdraw", body=order, token=self.token)
            answers.append((status, json.loads(data).get("code")))

        # The first send waits on the node's fee estimates while the second arrives.
        SendingNodes.slow = 2
        self.addCleanup(setattr, SendingNodes, "slow", 0)
        first = threading.Thread(target=send)
        first.start()
        time.sleep(0.5)
        send()
        first.join()
        self.assertEqual(answers[0], (409, "float.send_busy"))
        self.assertEqual(answers[1][0], 200, answers)
        # The turn was given back: the next send goes.
        SendingNodes.slow = 0
        self.post("/withdraw", order)
        self.assertEqual(len(SendingNodes.broadcast), sent_before + 2)

    def test_withdrawals_are_signed_broadcast_and_recorded_within_the_daily_cap(self):
        port = serve_http(self, SendingNodes)
        engine = self.open_float()
        self.post("/create", {"Passphrase": PASS})
        btc, _ = self.link(1, BTC_ADDRESS, btc_sign)
        eth, _ = self.link(2, ETH_ADDRESS.lower(), eth_sign)
        self.assertEqual(eth["Address"], ETH_ADDRESS)
        own = self.status()
        engine.stop()
        with sqlite3.connect(self.vault_path("home.sqlite")) as db:
            db.executemany("INSERT INTO settings (Propertyname, Value) VALUES (?, ?)", [
                ("FloatWallet.BitcoinApiUrl", "http://127.0.0.1:%d/esplora" % port),
                ("FloatWallet.EthereumRpcUrl", "http://127.0.0.1:%d/rpc" % port),
            ])
            db.executemany("INSERT INTO rates (Symbol, C1, C2, Ratebid, Rateask, Lastupdate) VALUES (?, ?, ?, ?, ?, ?)", [
                ("BTCUSD", "BTC", "USD", "40000", "40001", "2026-01-01T00:00:00Z"),
                ("BTCUSDT", "BTC", "USDT", "50000", "50001", "2026-02-01T00:00:00Z"),
                ("ETHUSD", "ETH", "USD", "2000", "2001", "2026-02-01T00:00:00Z"),
            ])
        engine = self.start()
        # Balances are valued at the vault's newest dollar rates; an unread one leaves no total.
        st = self.status(balances=True)
        by_asset = {b["Asset"]: b for b in st["Balances"]}
        self.assertEqual((by_asset["ETH"]["Amount"], by_asset["ETH"]["Usd"]), (1, 2000))
        self.assertEqual((by_asset["BTC"]["Amount"], by_asset["BTC"]["Usd"]), (0, None))
        self.assertIsNone(st["BalanceUsd"])

        # 0.01 BTC at the newest price, 50 000: $500 of the day's $1000.
        self.post("/withdraw", {"Asset": "BTC", "Amount": 0.01, "AllowlistId": btc["Id"], "Passphrase": PASS})
        self.assertEqual(len(SendingNodes.broadcast), 1)
        chain, raw_hex = SendingNodes.broadcast[0]
        tx = parse_segwit_tx(bytes.fromhex(raw_hex))
        # The larger confirmed output alone covers it; the change goes back to the float.
        self.assertEqual([x["outpoint"] for x in tx["inputs"]], [bytes.fromhex("bb" * 32) + (0).to_bytes(4, "little")])
        program = segwit_program(own["BtcAddress"])
        self.assertEqual(tx["outputs"][0], {"value": 1_000_000, "script": b"\x00\x14" + segwit_program(BTC_ADDRESS)})
        self.assertEqual(tx["outputs"][1]["script"], b"\x00\x14" + program)
        fee = 2_000_000 - sum(o["value"] for o in tx["outputs"])
        self.assertEqual(fee, 1481)  # 141 virtual bytes at 10.5 sat/vB, rounded up
        sig, key = tx["inputs"][0]["witness"]
        point = lift_x(int.from_bytes(key[1:], "big"), key[0] == 3)
        r, s_ = der_rs(sig)
        self.assertLessEqual(s_, N // 2)
        self.assertTrue(verify(point, bip143_digest(tx, 0, program, 2_000_000), r, s_))
        try:
            self.assertEqual(hashlib.new("ripemd160", hashlib.sha256(key).digest()).digest(), program)
        except ValueError:
            pass  # no RIPEMD-160 in this Python: the node would catch a wrong key anyway

        # Another $750 would pass the cap, which counted the $0.75 fee too: refused before anything
        # is signed or sent.
        over = self.post("/withdraw", {"Asset": "BTC", "Amount": 0.015, "AllowlistId": btc["Id"], "Passphrase": PASS},
                         expect=409)
        self.assertEqual(over["code"], "float.over_cap")
        self.assertIn("$499.25 left today", over["detail"])
        # A node that refuses the transaction: nothing recorded.
        SendingNodes.refuse = True
        refused = self.post("/withdraw", {"Asset": "BTC", "Amount": 0.001, "AllowlistId": btc["Id"],
                                          "Passphrase": PASS}, expect=409)
        SendingNodes.refuse = False
        self.assertEqual(refused["code"], "float.node_refused")
        self.assertEqual(len(SendingNodes.broadcast), 1)
        # A wrong passphrase signs nothing.
        self.assertEqual(self.post("/withdraw", {"Asset": "BTC", "Amount": 0.001, "AllowlistId": btc["Id"],
                                                 "Passphrase": "nope"}, expect=403)["code"], "float.wrong_passphrase")
        self.assertEqual(len(SendingNodes.broadcast), 1)

        # 0.1 ETH ($200) in a type-2 transaction signed by the float's key.
        self.post("/withdraw", {"Asset": "ETH", "Amount": 0.1, "AllowlistId": eth["Id"], "Passphrase": PASS})
        chain, raw_hex = SendingNodes.broadcast[1]
        self.assertEqual(chain, "ETH")
        raw = bytes.fromhex(raw_hex[2:])
        self.assertEqual(raw[0], 2)
        fields = rlp_decode(raw[1:])
        chain_id, nonce, tip, max_fee, gas, to, value, data, access, parity, r, s_ = fields
        self.assertEqual((as_int(chain_id), as_int(nonce), as_int(tip), as_int(max_fee), as_int(gas)),
                         (1, 7, GWEI, 41 * GWEI, 21000))
        self.assertEqual(("0x" + to.hex(), as_int(value), data, access), (ETH_ADDRESS.lower(), 10**17, b"", []))
        digest = keccak256(b"\x02" + rlp_encode(fields[:9]))
        signer = recover(digest, as_int(r), as_int(s_), as_int(parity))
        self.assertEqual(eth_address_of(signer), own["EthAddress"].lower())
        # The whole balance (about $2000) would pass what is left.
        self.assertEqual(self.post("/withdraw", {"Asset": "ETH", "Amount": None, "AllowlistId": eth["Id"],
                                                 "Passphrase": PASS}, expect=409)["code"], "float.over_cap")

        history = self.get("/withdrawals")
        self.assertEqual(len(history), 2)
        by_asset = {w["Asset"]: w for w in history}
        self.assertEqual((by_asset["BTC"]["Amount"], by_asset["BTC"]["Fee"], by_asset["BTC"]["FeeAsset"]),
                         ("0.01", "0.00001481", "BTC"))
        self.assertEqual(by_asset["BTC"]["To"], BTC_ADDRESS)
        self.assertEqual(by_asset["ETH"]["TxHash"], "0x" + keccak256(raw).hex())
        self.assertEqual((by_asset["ETH"]["Amount"], by_asset["ETH"]["Fee"]), ("0.1", "0.000441"))
        engine.stop()
        self.assertNotIn(PASS, "\n".join(engine.lines))


if __name__ == "__main__":
    unittest.main()

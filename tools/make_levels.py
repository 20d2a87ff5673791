#!/usr/bin/env python3
"""Writes the game's templates (assets/Templates) and levels (assets/Levels) from the compact
level table at the bottom of this file. Run it after changing a level:  python3 tools/make_levels.py

Geometry: the track runs along +z at roof height (y = 0). Each platform is a building whose
brake box starts where the car lands; the car stops about 6 units in, turned to a yaw of 45
degrees, so enemies are placed along that direction. The drift path continues straight on
from the drift trigger and the score platforms follow it."""
import json
import math
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

# the layers of app/ContentLayers.h (8 is the game's breakables layer)
PLAYER_LAYER, ENEMY_LAYER, BULLET_LAYER, TRIGGER_OBJECT_LAYER, RAGDOLL_LAYER, CAR_LAYER, TRACK_LAYER = 11, 9, 10, 8, 12, 13, 14


def write(rel, objects):
    path = os.path.join(ROOT, rel + ".json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump({"objects": objects}, f, indent=2, sort_keys=True)
        f.write("\n")


def comp(type_, enabled=True, **fields):
    c = {"type": type_}
    if fields:
        c["fields"] = fields
    if not enabled:
        c["enabled"] = False
    return c


def obj(id_, name, parent=None, pos=None, rot=None, scale=None, comps=None, **extra):
    o = {"id": id_, "name": name}
    if parent is not None:
        o["parent"] = parent
    t = {}
    if pos is not None:
        t["position"] = [round(v, 3) for v in pos]
    if rot is not None:
        t["rotation"] = rot
    if scale is not None:
        t["scale"] = scale
    if t:
        o["transform"] = t
    if comps:
        o["components"] = comps
    o.update(extra)
    return o


def ref(i, component=None):
    r = {"ref": i}
    if component:
        r["component"] = component
    return r


def res(path):
    return {"resource": path}


def mesh(primitive="Box", size=(1, 1, 1), color="#CCCCCC", renderer_enabled=True):
    return [comp("MeshFilter", primitive=primitive, size=list(size)),
            comp("MeshRenderer", renderer_enabled, material={"color": color})]


def burst(count=8, lifetime=0.5, color="#FFFFFF", size=0.3, speed=3.0, play_on_awake=True, looping=False, rate=0):
    return comp("ParticleSystem",
                main={"duration": lifetime, "looping": looping, "startLifetime": lifetime,
                      "startColor": color, "startSize": size, "startSpeed": speed, "playOnAwake": play_on_awake},
                emission={"rateOverTime": rate, "bursts": [{"count": count}] if count else []})


# ---------------------------------------------------------------- templates

def effect_templates():
    write("Templates/MuzzleFlash", [obj(1, "MuzzleFlash", comps=[burst(6, 0.15, "#FFE08A", 0.25, 2)])])
    write("Templates/Impact", [obj(1, "Impact", comps=[burst(10, 0.4, "#DDDDDD", 0.2, 4)])])
    write("Templates/BulletTrail", [obj(1, "BulletTrail", comps=[burst(0, 0.3, "#FFF2B0", 0.1, 0, looping=True, rate=30)])])
    write("Templates/EnemyBulletTrail", [obj(1, "EnemyBulletTrail", comps=[burst(0, 0.3, "#FF6A4A", 0.1, 0, looping=True, rate=30)])])


def bullet_template(name, trail, hittable, color):
    write("Templates/" + name, [
        obj(1, name, layer=BULLET_LAYER, comps=[
            comp("Rigidbody", useGravity=False),
            comp("SphereCollider", isTrigger=True, radius=0.1),
            comp("ProjectileBehaviour", _hittableLayer=hittable, impactParticle=res("Templates/Impact"),
                 muzzleParticle=res("Templates/MuzzleFlash"), projectileParticle=res("Templates/" + trail)),
        ] + mesh("Sphere", (0.15, 0.15, 0.15), color)),
        obj(2, "GlowTrail", 1, comps=[burst(0, 0.2, color, 0.15, 0, looping=True, rate=20)]),
    ])


# The hats sit on the 0.4-unit head box: their bottom HAT_SINK below its top, so no gap shows, and
# wide enough there that the box's corners (0.283 from its axis) stay inside: the cylinder's wall
# and the cone's brim, which narrows as it rises, pass outside them. The slot is the hat's middle.
HEAD_SIZE, HAT_HEIGHT, HAT_SINK = 0.4, 0.3, 0.03
HAT_SEAT = (0, HEAD_SIZE / 2 - HAT_SINK + HAT_HEIGHT / 2, 0)
# (The cylinder primitive is two units tall, the cone and the box one.)
HAT_SIZES = {"Cylinder": (0.62, HAT_HEIGHT / 2, 0.62), "Cone": (0.72, HAT_HEIGHT, 0.72), "Box": (0.5, HAT_HEIGHT, 0.5)}


def unlit(primitive, size, color):
    return [comp("MeshFilter", primitive=primitive, size=list(size)),
            comp("MeshRenderer", material={"color": color, "shader": "Unlit"})]


def character_parts(root, color, gun_bullet, fire_interval, damage, bullet_speed, bones_start):
    """Body, head, hat slot, gun and ragdoll bones under `root`; returns (objects, ids)."""
    b = bones_start
    ids = {"model": b, "hat": b + 1, "pivot": b + 2, "muzzle": b + 3, "hips": b + 4, "head": b + 5,
           "armL": b + 6, "armR": b + 7, "flash": b + 8, "flashBlade": b + 9}
    bone = lambda i, name, pos, size, connected=None: obj(
        i, name, root, pos, layer=RAGDOLL_LAYER, comps=[comp("Rigidbody", isKinematic=True, mass=2.0),
                                   comp("BoxCollider", size=list(size))] + mesh("Box", size, color) +
        ([comp("Joint", connectedBody=ref(connected, "Rigidbody"), type="ConeTwist")] if connected else []))
    objs = [
        obj(ids["model"], "Model", root, comps=[comp("Animator", parameters=[{"name": "Shooting", "type": "Bool"}],
                                                     states=[{"name": "Idle"}])]),
        # On the head bone, so a falling body takes its hat along.
        obj(ids["hat"], "HatSlot", ids["head"], HAT_SEAT, comps=mesh("Cylinder", HAT_SIZES["Cylinder"], "#333333")),
        obj(ids["pivot"], "GunPivot", root, (0.3, 1.3, 0.2), comps=mesh("Box", (0.12, 0.15, 0.6), "#222222")),
        obj(ids["muzzle"], "Muzzle", ids["pivot"], (0, 0, 0.6)),
        # shown for a moment with each shot, turned about the barrel from shot to shot
        obj(ids["flash"], "MuzzleFlash", ids["muzzle"], (0, 0, 0.3), active=False, comps=unlit("Sphere", (0.36, 0.36, 0.5), "#FFF3C4")),
        obj(ids["flashBlade"], "FlashBlade", ids["flash"], comps=unlit("Box", (0.8, 0.08, 0.08), "#FFC94A")),
        bone(ids["hips"], "Hips", (0, 0.9, 0), (0.6, 0.9, 0.35)),
        bone(ids["head"], "Head", (0, 1.65, 0), (HEAD_SIZE,) * 3, ids["hips"]),
        bone(ids["armL"], "ArmL", (-0.45, 1.15, 0), (0.2, 0.6, 0.2), ids["hips"]),
        bone(ids["armR"], "ArmR", (0.45, 1.15, 0), (0.2, 0.6, 0.2), ids["hips"]),
    ]
    gun = comp("ShootingBehaviour", _bulletPrefab=res("Templates/" + gun_bullet), _bulletSpawnPoint=ref(ids["muzzle"]),
               _gunPivot=ref(ids["pivot"]), _fireInterval=fire_interval, _damage=damage, _bulletSpeed=bullet_speed,
               _muzzleFlash=ref(ids["flash"]))
    ragdoll = comp("RagdollBehaviour", _bonesWithRigidbodies=[ref(ids[k], "Rigidbody") for k in ("hips", "head", "armL", "armR")],
                   _nonBoneRigidbodies=[ref(root, "Rigidbody")])
    return objs, ids, gun, ragdoll


def enemy_template():
    parts, ids, gun, ragdoll = character_parts(1, "#B8463A", "EnemyBullet", 0.6, 5, 60, 2)
    root = obj(1, "Enemy", layer=ENEMY_LAYER, comps=[
        comp("Rigidbody", isKinematic=True, useGravity=False),
        comp("CapsuleCollider", radius=0.4, height=2.0, center=[0, 1, 0]),
        gun, ragdoll, comp("CharacterAnimationBehaviour"),
        comp("EnemyBehaviour", HatFilter=ref(ids["hat"], "MeshFilter"), HatRenderer=ref(ids["hat"], "MeshRenderer"),
             _selfShootingBehaviour=ref(1, "ShootingBehaviour"), _selfRagdoll=ref(1, "RagdollBehaviour"),
             _selfAnimationBehaviour=ref(1, "CharacterAnimationBehaviour"), _hp=3, _coverTime=1.0, _shootTime=2.0,
             _peekPoint=ref(20), _useCover=True),
        comp("HitReactionBehaviour", _renderers=[ref(ids[k], "MeshRenderer") for k in ("hips", "head", "armL", "armR", "pivot", "hat")],
             _parts=[ref(ids[k]) for k in ("hips", "head", "armL", "armR", "hat")]),  # the gun stays: its muzzle aims
    ])
    # the health bar over the hat: a dark back and a fill in front of it (toward the camera)
    bar = [obj(21, "HealthBar", 1, (0, 2.5, 0), comps=[comp("EnemyHealthBar", _enemy=ref(1, "EnemyBehaviour"),
                                                            _background=ref(22, "MeshRenderer"), _fill=ref(23, "MeshRenderer"))]),
           obj(22, "Back", 21, (0, 0, 0.01), comps=unlit("Box", (1.0, 0.17, 0.01), "#1E1E1E")),
           obj(23, "Fill", 21, (0, 0, -0.01), scale=[0.9, 1, 1], comps=unlit("Box", (1.0, 0.1, 0.01), "#F0483C"))]
    write("Templates/Enemy", [root] + parts + [obj(20, "PeekPoint", 1, (1.6, 0, 0))] + bar)


def patrol_template():
    parts, ids, _, ragdoll = character_parts(1, "#7A6A9A", "EnemyBullet", 1, 1, 1, 2)
    parts = [p for p in parts if p["name"] not in ("GunPivot", "Muzzle", "MuzzleFlash", "FlashBlade")]
    root = obj(1, "Patroller", layer=ENEMY_LAYER, comps=[
        comp("Rigidbody", isKinematic=True, useGravity=False),
        comp("CapsuleCollider", isTrigger=True, radius=0.5, height=2.0, center=[0, 1, 0]),
        ragdoll, comp("EnemyPatrolBehaviour", _selfRagdoll=ref(1, "RagdollBehaviour"), _walkPoint=ref(20)),
    ])
    write("Templates/Patroller", [root] + parts + [obj(20, "WalkPoint", 1, (4, 0, 0))])


def player_template():
    parts, ids, gun, ragdoll = character_parts(1, "#3A7AB8", "PlayerBullet", 0.11, 1, 150, 2)
    root = obj(1, "Player", layer=PLAYER_LAYER, comps=[
        comp("Rigidbody", isKinematic=True, useGravity=False),
        comp("CapsuleCollider", radius=0.35, height=1.6, center=[0, 1.2, 0]),
        gun, ragdoll, comp("CharacterAnimationBehaviour"),
        comp("PlayerBehaviour", _follower=ref(20), _selfShootingBehaviour=ref(1, "ShootingBehaviour"),
             _selfAnimationBehaviour=ref(1, "CharacterAnimationBehaviour"), _hp=100),
    ])
    write("Templates/Player", [root] + parts + [obj(20, "Follower", 1)])


CAR_PLAYER = 30  # the player's instance id inside the car template


def car_template():
    wheel = lambda i, n, x, z: obj(i, n, 1, (x, 0.35, z), comps=mesh("Cylinder", (0.7, 0.3, 0.7), "#1E1E1E"))
    objs = [
        obj(1, "Car", tag="Car", layer=CAR_LAYER, comps=[
            comp("Rigidbody", isKinematic=True, useGravity=True, mass=1200),
            comp("BoxCollider", isTrigger=True, size=[1.8, 1.2, 3.6], center=[0, 0.6, 0]),
            comp("CarBehaviour", _exhaustParticles=ref(10, "ParticleSystem"), _windParticle=ref(11), _hatch=ref(9, "HatchBehaviour"),
                 _wheels=[ref(4), ref(5), ref(6), ref(7)]),
            comp("CarDriftBehaviour", _countdownInSeconds=3.0, _launchSpeed=30.0, _decelerationSpeed=10.0, _wheelSpinSpeed=2.0,
                 _rearLeftWheel=ref(6), _rearRightWheel=ref(7), _frontLeftWheel=ref(4), _frontRightWheel=ref(5),
                 _body=ref(2), _windParticle=ref(11), _rlSmokeParticle=ref(12), _rrSmokeParticle=ref(13)),
        ]),
        obj(2, "Body", 1, (0, 0.75, 0), comps=mesh("Box", (1.8, 0.8, 3.6), "#E2B33C")),
        obj(3, "Cabin", 2, (0, 0.6, -0.2), comps=mesh("Box", (1.6, 0.5, 1.8), "#C99A2E")),
        wheel(4, "WheelFL", -0.9, 1.2), wheel(5, "WheelFR", 0.9, 1.2), wheel(6, "WheelRL", -0.9, -1.2), wheel(7, "WheelRR", 0.9, -1.2),
        obj(9, "Hatch", 3, (0, 0.27, 0), comps=[comp("HatchBehaviour", _openRotation=[-100, 0, 0], _closeRotation=[0, 0, 0])] +
            mesh("Box", (0.8, 0.06, 0.8), "#B3882A")),
        obj(10, "Exhaust", 1, (0.5, 0.4, -1.9), comps=[burst(0, 0.6, "#888888", 0.3, 1, play_on_awake=False, looping=True, rate=25)]),
        obj(11, "Wind", 1, (0, 1, 2.5), active=False, comps=[burst(0, 0.3, "#FFFFFF", 0.1, 8, looping=True, rate=40)]),
        obj(12, "SmokeRL", 6, active=False, comps=[burst(0, 1.0, "#EEEEEE", 0.6, 1, looping=True, rate=30)]),
        obj(13, "SmokeRR", 7, active=False, comps=[burst(0, 1.0, "#EEEEEE", 0.6, 1, looping=True, rate=30)]),
        obj(CAR_PLAYER, "Player", 1, (0, 0.2, -0.2), template="Templates/Player"),
    ]
    write("Templates/Car", objs)


def breakable_template():
    objs = [obj(1, "Crate", comps=mesh("Box", (1.2, 1.2, 1.2), "#9C6B3A") + [
        comp("MeshCollider"), comp("BreakableObjectBehaviour", _fragments=[ref(i) for i in range(2, 6)], _health=3)])]
    for i, (x, z) in enumerate(((-0.3, -0.3), (0.3, -0.3), (-0.3, 0.3), (0.3, 0.3))):
        objs.append(obj(2 + i, "Fragment%d" % (i + 1), 1, (x, 0, z), comps=[
            comp("MeshFilter", size=[0.55, 1.1, 0.55]), comp("MeshRenderer", False, material={"color": "#8A5C30"}),
            comp("MeshCollider", False), comp("Rigidbody", isKinematic=True),
            comp("BreakableObjectFragment", _meshCollider=ref(2 + i), _meshFilter=ref(2 + i), _meshRenderer=ref(2 + i), _rigidbody=ref(2 + i))]))
    write("Templates/Crate", objs)


def glass_template():
    """A pane in a frame standing on the roof (the root sits at the pane's middle, 1.3 up). Only
    the pane breaks and flies; the frame stays and has no collider, so the car and bullets pass."""
    frame = "#5A5F66"
    write("Templates/GlassPane", [
        obj(1, "GlassPane"),
        obj(2, "Pane", 1, comps=[
            comp("MeshFilter", size=[3, 2.5, 0.05]), comp("MeshRenderer", material={"color": "#A8D8F0AA"}),
            comp("MeshCollider", isTrigger=True), comp("Rigidbody", isKinematic=True, useGravity=False),
            comp("BreakableGlassBehaviour", _rigidbody=ref(2), _meshCollider=ref(2))]),
        obj(3, "PostL", 1, (-1.58, 0.075, 0), comps=mesh("Box", (0.16, 2.75, 0.16), frame)),
        obj(4, "PostR", 1, (1.58, 0.075, 0), comps=mesh("Box", (0.16, 2.75, 0.16), frame)),
        obj(5, "Lintel", 1, (0, 1.33, 0), comps=mesh("Box", (3.32, 0.16, 0.16), frame)),
    ])


def crushable_template():
    write("Templates/ParkedCar", [
        obj(1, "ParkedCar", comps=[comp("BoxCollider", isTrigger=True, size=[2, 1.4, 4], center=[0, 0.7, 0]),
                                   comp("CrushableBehaviour", _smokeParticle=ref(4, "ParticleSystem"))]),
        obj(2, "Intact", 1, (0, 0.7, 0), comps=mesh("Box", (1.9, 1.3, 3.9), "#5E8FC2")),
        obj(3, "Crushed", 1, (0, 0.3, 0), active=False, comps=mesh("Box", (2.1, 0.5, 4.1), "#4A7099")),
        obj(4, "Smoke", 1, (0, 1, 0), comps=[burst(20, 1.5, "#777777", 0.8, 2, play_on_awake=False)]),
    ])


def confetti_template():
    colors = ["#FF4F6D", "#FFD24F", "#4FD1FF", "#8CFF4F"]
    objs = [obj(1, "Confetti", comps=[comp("ConfettiBehaviour", _delayAfterSequence=1.0, _batches=[
        {"Confettis": [ref(2, "ParticleSystem"), ref(3, "ParticleSystem")], "Delay": 0.0},
        {"Confettis": [ref(4, "ParticleSystem"), ref(5, "ParticleSystem")], "Delay": 0.3}])])]
    for i, (x, c) in enumerate(zip((-4, 4, -2, 2), colors)):
        objs.append(obj(2 + i, "Burst%d" % (i + 1), 1, (x, 0, 0), comps=[burst(40, 2.0, c, 0.2, 9, play_on_awake=False)]))
    write("Templates/Confetti", objs)


def score_platform_template():
    write("Templates/ScorePlatform", [
        obj(1, "ScorePlatform", layer=TRACK_LAYER, comps=[comp("BoxCollider", isTrigger=True, size=[10, 4, 1]), comp("EndPlatformPart", ScoreMultiplier=1)]),
        obj(2, "Slab", 1, (0, -0.15, 0), comps=mesh("Box", (10, 0.3, 1), "#DDDDDD")),
    ])


def templates():
    effect_templates()
    bullet_template("PlayerBullet", "BulletTrail", (1 << ENEMY_LAYER) | (1 << TRIGGER_OBJECT_LAYER), "#FFE066")
    bullet_template("EnemyBullet", "EnemyBulletTrail", 1 << PLAYER_LAYER, "#FF5533")
    player_template()
    enemy_template()
    patrol_template()
    car_template()
    breakable_template()
    glass_template()
    crushable_template()
    confetti_template()
    score_platform_template()


# ---------------------------------------------------------------- levels

# heights of the props' origins above the roof: nothing rests inside the roof (a kinematic body
# sunk into a static one costs a penetration test every physics step)
PROP_HEIGHT = {"Crate": 0.62, "GlassPane": 1.3, "Patroller": 0.0, "ParkedCar": 0.0}

# the shooter camera from the player, in the axes of a player facing the enemies: a little to the
# right, above and behind, so the car stays at the bottom of the picture and the enemies above it
SHOOTER_OFFSET = [1.5, 5.5, -9.0]

PLATFORM_COLORS = ["#8E8A84", "#7C8794", "#9A8878", "#86917E"]


def score_color(k, n):
    """From pale green to hot red along the row: the farther, the better."""
    t = k / max(1, n - 1)
    r, g, b = (0.55 + 0.45 * t, 0.85 - 0.6 * t, 0.45 - 0.25 * t)
    return "#%02X%02X%02X" % (int(r * 255), int(g * 255), int(b * 255))


# Seven-segment digits for the score platforms' labels: segments a (far), b (far right), c (near
# right), d (near), e (near left), f (far left), g (middle); far is +z, right is +x as the car's
# camera sees the road.
DIGIT_SEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]
LABEL_COLOR = "#2B2B2B"


def score_label(nid, parent, multiplier, z):
    """Flat boxes on a score platform that read "xN" from the car: returns the objects."""
    cell_w, cell_h, stroke, gap = 2.2, 3.6, 0.45, 0.7
    chars = ["x"] + list(str(multiplier))
    total = len(chars) * cell_w + (len(chars) - 1) * gap
    label = nid()
    objs = [obj(label, "Label x%d" % multiplier, parent, (0, 0.03, z))]
    flat = lambda x, dz, w, h, yaw=0: obj(nid(), "Stroke", label, (x, 0, dz), [0, yaw, 0] if yaw else None,
                                          comps=mesh("Box", (w, 0.04, h), LABEL_COLOR))
    for i, ch in enumerate(chars):
        cx = -total / 2 + cell_w / 2 + i * (cell_w + gap)
        if ch == "x":
            size = cell_w * 0.9
            objs += [flat(cx, -cell_h * 0.15, stroke, size * 1.3, 45), flat(cx, -cell_h * 0.15, stroke, size * 1.3, -45)]
            continue
        hw, hh = cell_w / 2 - stroke / 2, cell_h / 2 - stroke / 2
        seg = {"a": (0, hh, cell_w, stroke), "d": (0, -hh, cell_w, stroke), "g": (0, 0, cell_w, stroke),
               "b": (hw, hh / 2, stroke, cell_h / 2), "c": (hw, -hh / 2, stroke, cell_h / 2),
               "f": (-hw, hh / 2, stroke, cell_h / 2), "e": (-hw, -hh / 2, stroke, cell_h / 2)}
        for s in DIGIT_SEGMENTS[int(ch)]:
            dx, dz, w, h = seg[s]
            objs.append(flat(cx + dx, dz, w, h))
    return objs


def level(name, layout):
    ids = iter(range(100, 100000))
    nid = lambda: next(ids)
    LEVEL, CAR, CAM, FOLLOW, SHOOT, CRUSH, TRACK, DRIFT, SHOOT_RIG, SHOOT_AIM = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10
    sky = layout["sky"]
    objs = []
    enemies, platforms = [], []
    z = 0.0
    ground = [(-20, layout.get("runup", 24))]  # roof spans: (start z, end z)
    z = layout.get("runup", 24)
    for p_i, plat in enumerate(layout["platforms"]):
        ramp = z
        objs.append(obj(nid(), "RampEnd%d" % (p_i + 1), LEVEL, (0, 0, ramp), tag="TakeOffTrigger", layer=TRACK_LAYER,
                        comps=[comp("BoxCollider", isTrigger=True, size=[10, 6, 0.5])]))
        landing = ramp + plat.get("gap", 22)
        brake = nid()
        platforms.append(brake)
        objs.append(obj(brake, "Platform%d" % (p_i + 1), LEVEL, (5, 1, landing + 15), tag="BrakeTrigger", layer=TRACK_LAYER,
                        comps=[comp("BoxCollider", isTrigger=True, size=[30, 8, 30])]))
        stop = (0.0, 0.0, landing + 6)
        for e_i, e in enumerate(plat["enemies"]):
            side, dist = e[0], e[1]
            cover = len(e) < 3 or e[2]
            yaw = math.radians(45)
            pos = (stop[0] + math.cos(yaw) * side + math.sin(yaw) * dist, 0,
                   stop[2] - math.sin(yaw) * side + math.cos(yaw) * dist)
            eid = nid()
            enemies.append(eid)
            over = [{"target": "", "components": [{"type": "EnemyBehaviour", "fields": {"_useCover": bool(cover)}}]}]
            objs.append(obj(eid, "Enemy%d.%d" % (p_i + 1, e_i + 1), LEVEL, pos, [0, 225, 0], template="Templates/Enemy",
                            overrides=over))
            if cover:
                objs.append(obj(nid(), "Cover%d.%d" % (p_i + 1, e_i + 1), LEVEL,
                                (pos[0] - math.sin(yaw) * 1.0, 0.6, pos[2] - math.cos(yaw) * 1.0), [0, 45, 0],
                                comps=mesh("Box", (1.6, 1.2, 0.5), "#6B5B4B")))
        z = landing + 32
        ground.append((landing, z))
        for side in (-1, 1):
            h = 8 + 6 * ((p_i + side + len(name)) % 3)
            objs.append(obj(nid(), "GapTower%d%s" % (p_i + 1, "LR"[side > 0]), LEVEL, (side * 16, h / 2 - 12, (ramp + landing) / 2),
                            tag="Building", comps=[comp("BoxCollider", size=[8, h + 12, landing - ramp])] +
                            mesh("Box", (8, h + 12, landing - ramp), PLATFORM_COLORS[(p_i + 2) % 4])))
        for d in plat.get("props", []):
            kind, x, dz = d
            objs.append(obj(nid(), kind + str(nid()), LEVEL, (x, PROP_HEIGHT[kind], landing + dz), template="Templates/" + kind))
    # the last roof ends at the drift trigger; the drift path runs on over the score platforms
    drift_z = z + layout.get("final_run", 12)
    ground[-1] = (ground[-1][0], drift_z + 10)
    objs.append(obj(nid(), "DriftStart", LEVEL, (0, 0, drift_z), tag="DriftTrigger", layer=TRACK_LAYER,
                    comps=[comp("BoxCollider", isTrigger=True, size=[10, 6, 0.5])]))
    n = layout.get("score_platforms", 8)
    length = 160.0 / n
    for k in range(n):
        objs.append(obj(nid(), "Score x%d" % (k + 1), LEVEL, (0, 0, drift_z + 30 + length * (k + 0.5)), template="Templates/ScorePlatform",
                        overrides=[{"target": "", "transform": {"scale": [1, 1, length]},
                                    "components": [{"type": "EndPlatformPart", "fields": {"ScoreMultiplier": k + 2}}]},
                                   {"target": "Slab", "components": [{"type": "MeshRenderer", "fields": {"material": {"color": score_color(k, n)}}}]}]))
        objs += score_label(nid, LEVEL, k + 2, drift_z + 30 + length * (k + 0.5))
    end_z = drift_z + 30 + 160 + 20
    ground.append((drift_z + 10, end_z))
    for d in layout.get("drift_props", []):
        kind, x, dz = d
        objs.append(obj(nid(), kind + str(nid()), LEVEL, (x, PROP_HEIGHT[kind], drift_z + dz), template="Templates/" + kind))
    objs.append(obj(nid(), "Confetti", LEVEL, (0, 1, end_z - 10), template="Templates/Confetti"))
    for i, (a, b) in enumerate(ground):
        objs.append(obj(nid(), "Building%d" % (i + 1), LEVEL, (0, -15.1, (a + b) / 2), tag="Building",
                        comps=[comp("BoxCollider", size=[14, 30, b - a])] + mesh("Box", (14, 30, b - a), PLATFORM_COLORS[i % 4])))
    objs.append(obj(nid(), "Street", LEVEL, (0, -30, end_z / 2), tag="Floor",
                    comps=[comp("BoxCollider", size=[200, 1, end_z + 100])] + mesh("Box", (200, 1, end_z + 100), "#3C3F44")))
    hats = nid()
    hat_ids = [nid() for _ in range(3)]
    objs.append(obj(hats, "Hats", LEVEL, (0, -100, 0), comps=[comp("HatChanger", _allHats=[ref(h, "MeshFilter") for h in hat_ids],
                                                                   _allMaterials=[{"color": c} for c in ("#222222", "#C23B22", "#2E7D32", "#F2C14E")])]))
    for h, prim in zip(hat_ids, ("Cylinder", "Cone", "Box")):
        objs.append(obj(h, "Hat" + prim, hats, active=False, comps=[comp("MeshFilter", primitive=prim, size=list(HAT_SIZES[prim]))]))

    car_over = [{"target": "", "components": [
        {"type": "CarBehaviour", "fields": {"_path": ref(TRACK, "PathCreator"), "_followerCam": ref(FOLLOW, "VirtualCamera"),
                                            "maxMovespeed": layout.get("speed", 15.0), "acceleration": layout.get("speed", 15.0)}},
        {"type": "CarDriftBehaviour", "fields": {"_path": ref(DRIFT, "PathCreator")}}]}]
    if layout.get("drag"):
        # Drag aiming shoots along the gun's own forward (a unit vector), so the push is larger.
        car_over.append({"target": "Player", "components": [
            {"type": "PlayerBehaviour", "fields": {"_inputType": "Drag"}},
            {"type": "ShootingBehaviour", "fields": {"_bulletSpeed": 1500.0}}]})
    objs = [
        obj(LEVEL, "Level_" + name, comps=[
            comp("FastShooterLevelBehaviour", _skybox={"shader": "SkyGradient", "topColor": sky[0], "horizonColor": sky[1], "bottomColor": sky[2]},
                 _player=ref([CAR, CAR_PLAYER], "PlayerBehaviour")),
            comp("PhaseController", Car=ref(CAR, "CarBehaviour"), CarDriftBehaviour=ref(CAR, "CarDriftBehaviour"),
                 Player=ref([CAR, CAR_PLAYER], "PlayerBehaviour"), _followerCam=ref(FOLLOW, "VirtualCamera"),
                 _shooterCam=ref(SHOOT, "VirtualCamera"), _crushCam=ref(CRUSH, "VirtualCamera"), _crushLevel=bool(layout.get("crush"))),
            comp("EnemyManager", _platformBounds=[ref(p, "BoxCollider") for p in platforms], _enemies=[ref(e, "EnemyBehaviour") for e in enemies],
                 _hatChanger=ref(hats, "HatChanger")),
            comp("InputController"),
            comp("FightFeedbackBehaviour"),
        ]),
        obj(TRACK, "Track", LEVEL, comps=[comp("PathCreator", points=[[0, 0, 0], [0, 0, drift_z + 5]], smoothness=0)]),
        obj(DRIFT, "DriftPath", LEVEL, comps=[comp("PathCreator", points=[[0, 0, drift_z], [0, 0, end_z]], smoothness=0)]),
        # the camera comes before the car: the player looks up the main camera's vignette when it wakes
        obj(CAM, "Main Camera", LEVEL, (0, 4, -9), tag="MainCamera", comps=[comp("Camera", fieldOfView=60.0, backgroundColor=sky[1]), comp("Vignette")]),
        obj(CAR, "Car", LEVEL, template="Templates/Car", overrides=car_over),
        obj(nid(), "Sun", LEVEL, rot=[50, -30, 0], comps=[comp("Light", color=layout.get("sun", "#FFF4E0"), intensity=1.1)]),
        obj(FOLLOW, "FollowerCam", LEVEL, comps=[comp("VirtualCamera", follow=ref(CAR), lookAt=ref(CAR), followOffset=[0, 4, -9],
                                                      lookAtOffset=[0, 1, 4], noise={"amplitudeGain": 0.0})]),
        # the shooter camera looks over the player's shoulder at the platform's standing enemies
        obj(SHOOT_RIG, "ShooterRig", LEVEL, comps=[comp("ShooterCameraRig", _player=ref([CAR, CAR_PLAYER], "PlayerBehaviour"),
                                                        _aim=ref(SHOOT_AIM), _aimShare=0.7, _camera=ref(SHOOT, "VirtualCamera"))]),
        obj(SHOOT_AIM, "ShooterAim", LEVEL),
        obj(SHOOT, "ShooterCam", LEVEL, active=False, comps=[comp("VirtualCamera", priority=11, follow=ref(SHOOT_RIG), lookAt=ref(SHOOT_AIM),
                                                                    followOffset=SHOOTER_OFFSET, blendInTime=0.5)]),
        obj(CRUSH, "CrushCam", LEVEL, active=False, comps=[comp("VirtualCamera", priority=12, follow=ref(CAR), lookAt=ref(CAR),
                                                                  followOffset=[10, 7, -6], followSpace="World")]),
    ] + objs
    write("Levels/Level_" + name, objs)


# name: sky (top, horizon, bottom); platforms: gap and enemies as (side, distance[, cover]);
# props on a platform or along the drift as (template, x, dz).
LEVELS = {
    # one platform, one enemy in the open: the first level teaches the loop
    "1": {"sky": ("#4A90D9", "#BFE3FF", "#E8F4FF"),
          "platforms": [{"gap": 20, "enemies": [(0, 10, False)]}], "score_platforms": 6},
    # two platforms, cover and no cover, a crate and a glass pane in the way
    "2": {"sky": ("#F08A4B", "#FFD3A5", "#FFF0DC"),
          "platforms": [{"gap": 22, "enemies": [(-2, 10), (2, 11, False)], "props": [("Crate", 0, 20)]},
                        {"gap": 24, "enemies": [(0, 10, False)], "props": [("GlassPane", 0, 24)]}], "score_platforms": 8},
    # three platforms at night, up to four enemies, a patrol crossing the road
    "3": {"sky": ("#1B2A4A", "#5C6FA8", "#C3A6D8"), "sun": "#C8D0FF",
          "platforms": [{"gap": 20, "enemies": [(-3, 9), (0, 11), (3, 9, False)], "props": [("Patroller", -3, 22)]},
                        {"gap": 26, "enemies": [(-2, 10, False), (2, 10, False)]},
                        {"gap": 22, "enemies": [(-3, 12), (-1, 10), (1, 10, False), (3, 12)], "props": [("Crate", 0, 24)]}],
          "score_platforms": 10},
    # the crush level: the drift is watched from the side and runs over parked cars
    "4": {"sky": ("#2F7F6F", "#A8E6CF", "#F1FFF8"), "crush": True,
          "platforms": [{"gap": 22, "enemies": [(0, 10), (2, 12, False)]}],
          "drift_props": [("ParkedCar", 0, 40), ("ParkedCar", 0, 80), ("ParkedCar", 0, 120), ("ParkedCar", 0, 160)],
          "score_platforms": 7},
    # drag aiming: the player turns the gun by dragging
    "5": {"sky": ("#5B3A8C", "#C98BD6", "#FFE1F0"), "drag": True,
          "platforms": [{"gap": 20, "enemies": [(0, 12, False)]},
                        {"gap": 22, "enemies": [(-1.5, 12, False), (1.5, 13)], "props": [("GlassPane", 0, 24)]}],
          "score_platforms": 8},
    # a faster car, longer gaps and a crowded second roof
    "6": {"sky": ("#6E7B85", "#C4CDD4", "#EEF1F3"), "speed": 18.0, "sun": "#F0F0F0",
          "platforms": [{"gap": 28, "enemies": [(-2, 10), (2, 10)], "props": [("Patroller", -3, 20)]},
                        {"gap": 30, "enemies": [(-3, 10, False), (-1, 12), (1, 12), (3, 10, False)], "props": [("Crate", 0, 22)]}],
          "score_platforms": 9},
    # drag aiming over three roofs, hiding enemies on the last
    "7": {"sky": ("#0F3D3E", "#3F8F8A", "#F2D388"), "drag": True, "sun": "#FFE7B0",
          "platforms": [{"gap": 22, "enemies": [(0, 12, False)], "props": [("Crate", 0, 20)]},
                        {"gap": 24, "enemies": [(-1, 11), (1, 11)], "props": [("Patroller", -3, 22)]},
                        {"gap": 26, "enemies": [(-1.5, 12), (1.5, 12)], "props": [("GlassPane", 0, 24)]}],
          "score_platforms": 10},
    # a sunrise run with wide gaps: every enemy in cover
    "8": {"sky": ("#F6A6A0", "#FFE0B5", "#FFF8EC"), "speed": 16.0,
          "platforms": [{"gap": 26, "enemies": [(-2, 10), (2, 10)], "props": [("GlassPane", 0, 20), ("Crate", 0, 26)]},
                        {"gap": 28, "enemies": [(-3, 11), (0, 9), (3, 11)], "props": [("Patroller", -3, 22)]}],
          "drift_props": [("Crate", 0, 60)],
          "score_platforms": 8},
}


def main():
    templates()
    for name, layout in LEVELS.items():
        level(name, layout)
    print("wrote %d templates and %d levels under %s" % (len(os.listdir(os.path.join(ROOT, "Templates"))), len(LEVELS), os.path.normpath(ROOT)))


if __name__ == "__main__":
    sys.exit(main())

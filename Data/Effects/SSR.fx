{
	"posteffect":
	{
		"comment": "Screen-space reflections: the reflected view ray is marched from each surface pixel (128 steps of 0.05 units, a hit within 0.25 units behind the scene's surface), and the colour at the hit comes from the camera's reflection chain at mip level round(Roughness x 7), each level of which is blurred by the five-tap binomial kernel 1 4 6 4 1 / 16 (weights 0.0625, 0.25, 0.375, 0.25, 0.0625), along x and y on alternate levels, mixed into the scene by Reflectivity (0.5); see Shaders/PostEffects/SSR.frag. The camera needs SetSsr(true) for the chain; without it the scene itself is reflected.",
		"subpasses":
		[
			{
				"samplers": ["PREVPASS", "DEPTH"],
				"shader": "Shaders/PostEffects/SSR.frag"
			}
		]
	}
}
